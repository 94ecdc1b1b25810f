#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx::testing {

// A transport that answers each request as scripted and records what it was
// sent. Replies are delivered inline (inside sendRequest) or, given an
// executor, posted to it as a reply from the wire would be.
class ScriptedTransport : public IZNHttpTransport {
public:
    using Result = ZOperationResult<std::shared_ptr<IZNHttpResponse>>;

    struct Reply {
        enum class Kind { Http, Failure, Never };
        Kind kind = Kind::Never;
        int statusCode = 200;
        std::string statusText;
        ZNHttpHeaders headers;
        std::string body;  // written into the request's reply buffer, also before a failure
        ZErrorInfo error;  // of a failure
        // Runs on the delivering thread just before the request completes.
        std::function<void()> beforeDelivery;

        static Reply http(int statusCode, std::string body = {}, std::string statusText = {},
                          ZNHttpHeaders headers = {});
        static Reply failure(int32_t code, std::string message = "transport failure", int32_t status = 0);
        // Left waiting: completed later by complete(), or never.
        static Reply never();
        Reply& then(std::function<void()> hook);
    };

    struct Sent {
        std::shared_ptr<IZNHttpRequest> request;  // the object itself, to tell resends apart
        int16_t method = 0;
        std::string url;
        ZNHttpHeaders headers;
        optional<std::chrono::milliseconds> timeout;
        std::string body;            // the input stream read from its position at send time
        size_t replyBufferSize = 0;  // bytes already in the reply buffer at send time
        bool cancelled = false;      // its cancel function was called
    };

    explicit ScriptedTransport(std::weak_ptr<AbstractExecutor> replyExecutor = {});
    ~ScriptedTransport() override;

    // Replies used in order; once they run out, `fallback` answers.
    void script(Reply reply);
    void setFallback(Reply reply);

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;

    std::vector<Sent> sent() const;
    size_t sentCount() const;
    // The index of the request's latest send; sentCount() when it was never sent.
    size_t lastIndexOf(const IZNHttpRequest& request) const;
    bool waitForSent(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Completes a request that was left waiting; false when it is not waiting.
    bool complete(size_t index, const Reply& reply);

private:
    struct Pending;
    static void deliver(const std::shared_ptr<Pending>& pending, const Reply& reply);

    std::weak_ptr<AbstractExecutor> replyExecutor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Reply> script_;
    Reply fallback_ = Reply::never();
    std::vector<Sent> sent_;
    std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace qrx::testing
