#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "tests/support/demo/DemoServices.h"

namespace qrx::testing {

// The demo's services behind a websocket on 127.0.0.1: the upgrade must carry
// the demo token; each binary message is one request frame (its time limit in
// the text message before it, as the frame does not carry it), answered by a
// reply frame, and what the services push leaves as message frames. One
// connection is served at a time; everything runs on the io_context's thread.
class DemoServer {
public:
    static constexpr char kTokenHeader[] = "X-Zelkor-Token";
    static constexpr char kDemoToken[] = "demo-token-1";

    // Bound at once; port 0 takes a free one.
    DemoServer(boost::asio::io_context& io, uint16_t port);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    uint16_t port() const;
    void start();
    void stop();

    class Session;

private:
    void accept();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    DemoServices services_;
    std::weak_ptr<Session> current_;
};

}  // namespace qrx::testing
