// The demo's local server: "listening 127.0.0.1:<port>" on standard output,
// then serves until SIGTERM (or SIGINT) or the end of standard input.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/signal_set.hpp>

#include "tests/support/demo/DemoServer.h"

namespace {

namespace asio = boost::asio;

// Reads standard input to its end, then stops.
void watchInput(asio::posix::stream_descriptor& input, char* buffer, const std::function<void()>& stop) {
    input.async_read_some(asio::buffer(buffer, 256), [&input, buffer, &stop](boost::system::error_code error, std::size_t) {
        if (error) {
            stop();
            return;
        }
        watchInput(input, buffer, stop);
    });
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = static_cast<uint16_t>(std::stoul(argv[++i]));
        } else {
            std::cerr << "usage: " << argv[0] << " [--port N]" << std::endl;
            return 2;
        }
    }
    try {
        asio::io_context io;
        qrx::testing::DemoServer server(io, port);
        server.start();
        const std::function<void()> stop = [&] {
            server.stop();
            io.stop();
        };
        asio::signal_set signals(io, SIGTERM, SIGINT);
        signals.async_wait([&](const boost::system::error_code&, int) { stop(); });
        // A pipe or terminal is watched; a file (such as /dev/null) cannot be, and is not.
        asio::posix::stream_descriptor input(io);
        char buffer[256];
        boost::system::error_code notWatchable;
        input.assign(::dup(STDIN_FILENO), notWatchable);
        if (!notWatchable) watchInput(input, buffer, stop);
        std::cout << "listening 127.0.0.1:" << server.port() << std::endl;
        io.run();
    } catch (const std::exception& error) {
        std::cerr << "demo server: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
