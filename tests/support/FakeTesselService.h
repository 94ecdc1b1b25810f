#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/optional.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx::testing {

// An in-process stand-in of the Tessel service behind the transport interface.
// Each request takes the next scripted reply (or the default one) and is
// checked on arrival: a "Zelkor-Request-Id" of the library's form, the JSON
// content type, and the method, URL and body the script expects. A failed
// check is a test failure. Replies arrive later on the executor, never inside
// sendRequest, as from a real transport.
class FakeTesselService : public IZNHttpTransport {
public:
    struct Reply {
        enum class Kind { Respond, Fail, Raise, Never };

        Kind kind = Kind::Respond;
        int status = 200;
        ZNHttpHeaders headers;
        std::string body;
        ZErrorInfo failure;
        std::chrono::milliseconds delay{0};

        // A reply of the service with that status.
        static Reply respond(int status, std::string body = {}, ZNHttpHeaders headers = {});
        // The transport's own failure, without a reply.
        static Reply fail(ZErrorInfo error);
        // The transport's future ends in an exception.
        static Reply raise();
        // The reply never comes (until the service goes away).
        static Reply never();

        Reply after(std::chrono::milliseconds wait) const;
    };

    struct Expected {
        int16_t method;
        std::string url;
        optional<std::string> body;  // unchecked when absent
    };

    struct Received {
        int16_t method;
        std::string url;
        ZNHttpHeaders headers;
        std::string body;
    };

    // The executor needs timers for delayed replies.
    explicit FakeTesselService(std::weak_ptr<AbstractExecutor> executor);
    // Replies that never came break their futures.
    ~FakeTesselService() override;

    void enqueue(Reply reply, optional<Expected> expected = std::nullopt);
    // For requests beyond the script; at first a reply that never comes.
    void setDefaultReply(Reply reply);
    void setLastError(optional<ZErrorInfo> error);

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;
    optional<ZErrorInfo> getLastError() const override;

    // Answers the oldest request whose reply never came; false when none waits.
    bool completeHeld(Reply reply);

    std::vector<Received> received() const;
    std::size_t cancelCount() const;
    // False when fewer requests arrived within the timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Shared;
    void check(const Received& request, const optional<Expected>& expected) const;
    void answer(std::shared_ptr<promise<Result>> producer, std::shared_ptr<IZNHttpRequest> request, Reply reply);

    std::weak_ptr<AbstractExecutor> executor_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace qrx::testing
