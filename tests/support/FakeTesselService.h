#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/optional.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx::testing {

// An in-process stand-in of the Tessel service on a scripted transport. Each
// request takes the next scripted reply (or the default one) and is checked on
// arrival: a "Zelkor-Request-Id" of the library's form, the JSON content type,
// and the method, URL and body the script expects; a failed check is a test
// failure. Replies arrive later on the executor, never inside sendRequest.
// Hold it in a shared pointer; dropping it is a transport that goes away, and
// replies that never came then break their futures.
class FakeTesselService : public ScriptedTransport, public std::enable_shared_from_this<FakeTesselService> {
public:
    struct Reply {
        ScriptedTransport::Reply reply = ScriptedTransport::Reply::never();
        bool raise = false;
        std::chrono::milliseconds delay{0};

        // A reply of the service with that status.
        static Reply respond(int status, std::string body = {}, ZNHttpHeaders headers = {});
        // The transport's own failure, without a reply.
        static Reply fail(const ZErrorInfo& error);
        // The transport's future ends in an exception.
        static Reply raising();
        // The reply never comes (until completeHeld or the service goes away).
        static Reply never();

        Reply after(std::chrono::milliseconds wait) const;
    };

    struct Expected {
        int16_t method;
        std::string url;
        optional<std::string> body;  // unchecked when absent
    };

    // The executor delivers the replies and needs timers for delayed ones.
    explicit FakeTesselService(std::weak_ptr<AbstractExecutor> executor);

    void enqueue(Reply reply, optional<Expected> expected = std::nullopt);
    // For requests beyond the script; at first a reply that never comes.
    void setDefaultReply(Reply reply);
    void setLastError(optional<ZErrorInfo> error);

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;
    optional<ZErrorInfo> getLastError() const override;

    // Answers the oldest request whose reply never came; false when none waits.
    bool completeHeld(Reply reply);
    std::size_t cancelCount() const;

    // What the service pushes over the persistent connection goes here, later
    // and on the executor, as from a real transport.
    using PushTarget = std::function<void(const std::string& messageType, const std::string& payload)>;
    void setPushTarget(PushTarget target);
    void push(const std::string& messageType, std::string payload,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // When set, every subscription request beyond the script is answered with
    // this reply body and then confirmed for each of its objects:
    // "subscription_established" with the replay "completed", or
    // "subscription_canceled".
    void confirmSubscriptions(optional<std::string> replyBody);

    // The body with which the subscription service answers a request.
    static std::string subscriptionReply(int64_t estimatedDeliveryMs = 10000, int64_t maxBatchSize = 100,
                                         int64_t ttlSeconds = 3600);
    // A subscription message whose events carry "object_sid" and the extra
    // members given (for example "replay_status" or "error").
    static std::string subscriptionMessage(const std::string& eventType, optional<int64_t> correlationId,
                                           const std::vector<std::string>& sids, const std::string& extraMembers = {});

private:
    void check(const IZNHttpRequest& request, const std::string& body, const optional<Expected>& expected) const;
    void answer(std::size_t index, const Reply& reply);
    void runLater(std::chrono::milliseconds delay, std::function<void()> work);
    void confirm(const std::string& requestBody);

    const std::weak_ptr<AbstractExecutor> executor_;
    mutable std::mutex mutex_;
    std::deque<std::pair<Reply, optional<Expected>>> script_;
    Reply default_ = Reply::never();
    optional<ZErrorInfo> lastError_;
    std::deque<std::size_t> held_;
    PushTarget pushTarget_;
    optional<std::string> subscriptionReply_;
};

}  // namespace qrx::testing
