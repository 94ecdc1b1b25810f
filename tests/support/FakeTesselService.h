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
#include "tests/support/tessel/ServicesByHost.h"
#include "tests/support/tessel/TesselService.h"

namespace qrx::testing {

// The Tessel service on a transport: the simulated service (tessel()) behind
// an IZNHttpTransport. Each request takes the next scripted reply, or the
// default one, which at first never comes: a test that wants the service to
// answer from its state says so with setDefaultReply(Reply::served()). Every
// request is checked on arrival (a "Zelkor-Request-Id" of the library's form,
// the JSON content type, the method, URL and body the script expects, and for
// those served from the state what the service accepts of its route); a failed
// check is a test failure. Replies arrive later on the executor, never inside
// sendRequest, and what the service pushes follows the reply of the request
// that caused it (by 20 ms, a timer of the executor), one message after the
// other in the order made.
// Hold it in a shared pointer; dropping it is a transport that goes away, and
// replies that never came then break their futures.
class FakeTesselService : public ScriptedTransport, public std::enable_shared_from_this<FakeTesselService> {
public:
    struct Reply {
        TesselScripted scripted = TesselScripted::never();

        // A reply of the service with that status.
        static Reply respond(int status, std::string body = {}, ZNHttpHeaders headers = {});
        // The transport's own failure, without a reply.
        static Reply fail(const ZErrorInfo& error);
        // The transport's future ends in an exception.
        static Reply raising();
        // The reply never comes (until completeHeld or the service goes away).
        static Reply never();
        // The simulated service answers from its state.
        static Reply served();
        // The simulated service makes the change, then answers the status.
        static Reply appliedThen(int status);

        Reply after(std::chrono::milliseconds wait) const;
    };

    struct Expected {
        int16_t method;
        std::string url;
        optional<std::string> body;  // unchecked when absent
    };

    // The executor delivers the replies and needs timers for delayed ones.
    explicit FakeTesselService(std::weak_ptr<AbstractExecutor> executor, TesselSettings settings = {});
    ~FakeTesselService() override;

    // The simulated service: seeding, reading back, the second writer and the
    // fault controls beyond the script.
    TesselService& tessel() { return *tessel_; }
    std::shared_ptr<TesselService> tesselService() const { return tessel_; }

    // Requests to the host go to that service instead, checked and answered
    // alike; what it pushes shares the lane of the Tessel service's pushes.
    // The script and completeHeld are the Tessel service's alone.
    void addService(std::string host, std::shared_ptr<SimulatedService> service);

    void enqueue(Reply reply, optional<Expected> expected = std::nullopt);
    // For requests beyond the script; at first a reply that never comes.
    void setDefaultReply(Reply reply);
    void setLastError(optional<ZErrorInfo> error);
    // The transport refusing the token: every request fails with the error,
    // reaching no service, until a new token is accepted.
    void refuseToken(ZErrorInfo error);
    void acceptToken();

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;
    optional<ZErrorInfo> getLastError() const override;

    // Answers the oldest request whose reply never came; false when none waits.
    bool completeHeld(Reply reply);
    std::size_t cancelCount() const;

    // What the service pushes over the persistent connection goes here, later
    // and on the executor, one message at a time, as from a real transport.
    using PushTarget = std::function<void(const std::string& messageType, const std::string& payload)>;
    void setPushTarget(PushTarget target);
    // The simulated transport going down (false) and up (true) goes here, in
    // order with the pushes.
    using ConnectionTarget = std::function<void(bool up)>;
    void setConnectionTarget(ConnectionTarget target);
    void push(const std::string& messageType, std::string payload,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // When set, every subscription request beyond the script is answered with
    // this reply body and then confirmed for each of its objects:
    // "subscription_established" with the replay "completed" (after the
    // replay of an object the service holds), or "subscription_canceled".
    void confirmSubscriptions(optional<std::string> replyBody);

    // The body with which the subscription service answers a request.
    static std::string subscriptionReply(int64_t estimatedDeliveryMs = 10000, int64_t maxBatchSize = 100,
                                         int64_t ttlSeconds = 3600);
    // A subscription message whose events carry "object_sid" and the extra
    // members given (for example "replay_status" or "error").
    static std::string subscriptionMessage(const std::string& eventType, optional<int64_t> correlationId,
                                           const std::vector<std::string>& sids, const std::string& extraMembers = {});

    struct PushLane;

private:
    void answer(std::size_t index, const TesselAnswer& answer);
    void flushLater();

    const std::weak_ptr<AbstractExecutor> executor_;
    const std::shared_ptr<TesselService> tessel_;
    const std::unique_ptr<ServicesByHost> services_;
    const std::shared_ptr<PushLane> lane_;
    mutable std::mutex mutex_;
    optional<ZErrorInfo> lastError_;
    optional<ZErrorInfo> tokenRefused_;
    std::deque<std::size_t> held_;
};

}  // namespace qrx::testing
