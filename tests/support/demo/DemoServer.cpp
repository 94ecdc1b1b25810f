/*
 * Accepts websocket connections and carries their frames to DemoServices and back. An accepted
 * socket becomes a Session, which reads the HTTP upgrade, checks the token, then loops through
 * read(), onFrame() and answer(). Replies and pushes share one outgoing queue, so they leave in
 * the order they were queued. A session lives through its own pending handlers, as the server
 * keeps just a weak pointer to it. There are no locks, so calls from outside must be made on the
 * io_context's thread.
 */
#include "tests/support/demo/DemoServer.h"

#include <iostream>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "tests/support/tessel/plexwireFrames.h"

namespace qrx::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The refusal of an upgrade without the demo token.
constexpr int kTokenErrorCode = 20101;
constexpr char kTokenErrorMessage[] = "Invalid Access Token";

}  // namespace

// One websocket connection: frames in, in order, each after a text message with
// its time limit; frames out, one write at a time.
class DemoServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, DemoServices& services) : ws_(std::move(socket)), services_(services) {}

    // Cannot be part of the constructor: shared_from_this() needs a shared_ptr that already owns
    // the session.
    void start() {
        http::async_read(ws_.next_layer(), buffer_, upgrade_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) { self->onUpgrade(error); });
    }

    // Message ids count up within the connection: MSG1, MSG2 and so on, starting again for a new
    // session.
    void push(const TesselMessage& message) {
        write(plexwire_frames::messageFrame("MSG" + std::to_string(++pushed_), message));
    }

    // Closes the socket without a websocket closing handshake. Pending operations then finish with
    // an error, and their handlers let go of the session.
    void close() {
        beast::error_code ignored;
        ws_.next_layer().close(ignored);
    }

private:
    void onUpgrade(beast::error_code error) {
        if (error) return;
        const auto token = upgrade_.find(kTokenHeader);
        // The end() test must come before token->value(), as the iterator cannot be dereferenced
        // when the header is absent.
        if (!websocket::is_upgrade(upgrade_) || token == upgrade_.end() || token->value() != kDemoToken) {
            refuse();
            return;
        }
        ws_.binary(true);
        ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code error) {
            if (!error) self->read();
        });
    }

    void refuse() {
        // Held by a shared_ptr that the completion handler captures, because async_write keeps a
        // reference to the message until it is done.
        auto refusal = std::make_shared<http::response<http::string_body>>(http::status::unauthorized, upgrade_.version());
        refusal->set(http::field::content_type, tessel_wire::kReplyContentType);
        refusal->body() =
            nlohmann::json{{"code", kTokenErrorCode}, {"message", kTokenErrorMessage}, {"status", 401}}.dump();
        refusal->keep_alive(false);
        // Sets the content length from the body, so it has to follow the assignment of the body.
        refusal->prepare_payload();
        http::async_write(ws_.next_layer(), *refusal,
                          [self = shared_from_this(), refusal](beast::error_code, std::size_t) { self->close(); });
    }

    void read() {
        // The next read starts once the frame has been handled, which keeps one read pending and
        // the frames in order. An error ends the loop.
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->onFrame();
            self->read();
        });
    }

    void onFrame() {
        const auto data = buffer_.cdata();
        const std::vector<char> frame(static_cast<const char*>(data.data()),
                                      static_cast<const char*>(data.data()) + data.size());
        // Without this the next message would be appended to the one already handled.
        buffer_.consume(buffer_.size());
        if (ws_.got_text()) {
            // {"timeout": ms}: the time limit of the request frame that follows.
            const nlohmann::json limit = nlohmann::json::parse(frame.begin(), frame.end(), nullptr, false);
            // A malformed or non-object text parses without throwing and just clears the limit.
            // {"timeout": 5000} sets 5000 ms, while {"timeout": 0} leaves the next request without
            // one.
            nextTimeout_.reset();
            if (limit.is_object() && limit.value("timeout", int64_t{0}) > 0) {
                nextTimeout_ = std::chrono::milliseconds(limit.value("timeout", int64_t{0}));
            }
            return;
        }
        optional<plexwire_frames::FramedRequest> framed = plexwire_frames::readRequest(frame);
        if (!framed) {
            std::cerr << "demo server: a frame that is not a request" << std::endl;
            return;
        }
        framed->request.timeout = nextTimeout_;
        // A limit covers one request: the next binary frame has none unless another text message
        // comes first.
        nextTimeout_.reset();
        answer(framed->id, services_.handle(framed->request));
    }

    void answer(const std::string& id, const TesselAnswer& answer) {
        TesselReply reply = answer.reply;
        switch (answer.kind) {
            case TesselAnswer::Kind::Reply: break;
            case TesselAnswer::Kind::Never: return;
            case TesselAnswer::Kind::Fail:
            case TesselAnswer::Kind::Raise:
                // No transport failure travels in a frame: the closest is the service unavailable.
                reply = tessel_wire::jsonReply(503, tessel_wire::errorBody(answer.failure.code, answer.failure.message));
                break;
        }
        // The reply is queued before flush(), so what the request caused follows it on the wire.
        // The weak pointer lets a delayed reply lapse with its connection instead of keeping the
        // session alive, and its check is what makes the captured this usable.
        auto send = [weak = weak_from_this(), id, reply, this] {
            if (weak.expired()) return;
            write(plexwire_frames::replyFrame(id, reply));
            services_.flush();
        };
        if (answer.delay.count() <= 0) {
            send();
            return;
        }
        // The handler captures its own timer, since destroying the timer would cancel the wait.
        auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor(), answer.delay);
        timer->async_wait([timer, send](beast::error_code error) {
            if (!error) send();
        });
    }

    void write(std::vector<char> frame) {
        outgoing_.push_back(std::move(frame));
        // A websocket stream allows one write at a time. A size of 1 means nothing was in flight;
        // with A being written and B added the size is 2, and B waits for A's completion to start
        // it.
        if (outgoing_.size() == 1) writeNext();
    }

    void writeNext() {
        // The buffer points into the front element, so that element is popped only after the write
        // completes. Adding to the back of a deque does not move it.
        ws_.async_write(asio::buffer(outgoing_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->outgoing_.pop_front();
            if (!self->outgoing_.empty()) self->writeNext();
        });
    }

    websocket::stream<tcp::socket> ws_;
    DemoServices& services_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> upgrade_;
    std::deque<std::vector<char>> outgoing_;
    int pushed_ = 0;
    optional<std::chrono::milliseconds> nextTimeout_;
};

DemoServer::DemoServer(asio::io_context& io, uint16_t port)
    : io_(io),
      acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)),
      services_([&io](std::chrono::milliseconds delay, std::function<void()> run) {
          // One timer per scheduled call, so overlapping delays run independently. A cancelled
          // wait does not run its function.
          auto timer = std::make_shared<asio::steady_timer>(io, delay);
          timer->async_wait([timer, run = std::move(run)](beast::error_code error) {
              if (!error) run();
          });
      }) {
    services_.setFailureHandler([](const std::string& failure) { std::cerr << "demo server: " << failure << std::endl; });
    services_.setSink([this](const TesselMessage& message) {
        // A message pushed while no session is alive is dropped.
        if (std::shared_ptr<Session> session = current_.lock()) session->push(message);
    });
}

// The sink uses current_, which is destroyed before services_, so it is removed first.
DemoServer::~DemoServer() { services_.setSink(nullptr); }

// The port actually bound, which differs from the constructor's argument when that was 0.
uint16_t DemoServer::port() const { return acceptor_.local_endpoint().port(); }

void DemoServer::start() { accept(); }

void DemoServer::stop() {
    beast::error_code ignored;
    // Closing the acceptor makes the pending accept finish with an error, which ends the accept
    // loop.
    acceptor_.close(ignored);
    if (std::shared_ptr<Session> session = current_.lock()) session->close();
}

void DemoServer::accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error) return;
        auto session = std::make_shared<Session>(std::move(socket), services_);
        // Pushes and stop() reach the connection accepted last.
        current_ = session;
        session->start();
        accept();
    });
}

}  // namespace qrx::testing
