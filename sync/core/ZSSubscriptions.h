#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/Retrier.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/Timer.h"
#include "foundation/ZLLoggable.h"
#include "foundation/optional.h"
#include "sync/core/IZSNotificationListener.h"
#include "sync/core/IZSServiceProvider.h"
#include "sync/core/IZSSubscriptions.h"
#include "sync/core/Subscription.h"
#include "sync/core/ZSSubscribable.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx {

// Keeps the sync entities subscribed to their change events at the Tessel
// subscription service. Wishes to subscribe (add) and unsubscribe (remove) are
// collected and sent, as one retryable run, in batches of "establish" and
// "cancel" requests, one request in flight at a time. The service confirms
// each object later in a message of its own; confirmations are awaited for the
// delivery time the service estimated, renewed when its time to live ends, and
// everything is established again when the transport comes back. Incoming
// messages are applied to the bookkeeping and events routed by sid to their
// entity.
//
// The mutex is recursive: a subscriber destroyed while a batch is collected
// removes itself from inside. Subscribers are told their state and their
// events without it: what they do then (an application's observer queueing
// on another entity, taking its own locks) must not wait behind it while a
// thread that holds one of those locks subscribes.
class ZSSubscriptions : public IZSSubscriptions,
                        public IZSNotificationListener,
                        public Retrier,
                        public ZLLoggable,
                        public std::enable_shared_from_this<ZSSubscriptions> {
public:
    // The confirmation wait of one correlation identifier.
    struct PokeRequest {
        PokeRequest(std::weak_ptr<AbstractExecutor> executor, std::chrono::milliseconds creationTime);
        ~PokeRequest();
        PokeRequest(const PokeRequest&) = delete;
        PokeRequest& operator=(const PokeRequest&) = delete;

        std::weak_ptr<AbstractExecutor> executor;
        std::weak_ptr<Timer> timer;
        // On the clock of the run's time budget (now()).
        std::chrono::milliseconds creationTime;
    };

    // Server values are kept within these bounds.
    static constexpr std::chrono::milliseconds kMaxDeliveryEstimate{600000};
    static constexpr int64_t kMaxTtlSeconds = 366 * 24 * 3600;

    // The retry timer comes from the executor. An empty clock or jitter
    // source means the executor's clock or the seeded one; the clock also stamps
    // the correlation identifiers and times the confirmation waits.
    ZSSubscriptions(const std::shared_ptr<AbstractExecutor>& executor,
                    std::shared_ptr<IZSServiceProvider> serviceProvider, Clock clock = {},
                    JitterSource jitterSource = {});
    ~ZSSubscriptions() override;

    void add(const std::shared_ptr<ZSSubscribable>& subscriber) override;
    void remove(const std::string& sid) override;
    void resubscribeAll(int reason) override;

    // One message of the service as the notification router parsed it;
    // isEvent is true for the event message type.
    void onNotification(const nlohmann::json& message, bool isEvent) override;
    void onTransportStateChanged(bool enabled) override;

    // Stops the timers and the run for good: nothing is sent afterwards. The
    // maps are kept and a request in flight is not withdrawn.
    void shutdown();

protected:
    std::chrono::milliseconds now() override;
    void retryOperation(std::chrono::milliseconds delay) override;
    void retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) override;
    void retryWaitDropped() override;
    void cancelRetrier() override;
    void retrierSucceeded() override;
    void retrierFailed(const ZErrorInfo& error) override;
    void retrierAttempt() override;

private:
    using Batch = std::vector<std::shared_ptr<Subscription>>;
    using HttpResult = IZNHttpTransport::HttpResult;

    // Retrier entry points, serialised under the mutex.
    void startRun();
    // With the mutex held: an establish or a cancel batch would not be empty.
    bool hasWork();
    // A new run after the delay, on the retry timer that the run has left.
    void restartAfter(std::chrono::milliseconds delay);
    // The run cannot go on: its retry timer is gone or refused the pause.
    void endRunWithoutTimer(const char* reason);

    Batch collectToAdd();
    Batch collectToRemove();
    void sendRequest(Subscription::Action action, const Batch& batch);
    void onSendResult(Subscription::Action action, const Batch& batch, int64_t correlationId,
                      const expected<HttpResult, std::exception_ptr>& result);
    void handleResponse(Subscription::Action action, const Batch& batch, int64_t correlationId,
                        const std::shared_ptr<ZNHttpResponse>& response);
    void handleRequestError(Subscription::Action action, const Batch& batch, int64_t correlationId);

    void armRenewal(int64_t ttlSeconds);
    void onRenewalExpired();
    void waitForConfirmations(int64_t correlationId);
    void armPoke(PokeRequest& poke, int64_t correlationId, std::chrono::milliseconds delay);
    void onPokeExpired(int64_t correlationId);
    // With the mutex held: the records of that request not yet acknowledged.
    std::vector<std::shared_ptr<Subscription>> unconfirmed(int64_t correlationId) const;
    // With the mutex held: forget the record so that it is established again.
    void giveUp(Subscription& record);

    void applySubscriptionMessage(const std::string& type, const nlohmann::json& event, int64_t correlationId);
    void routeEvent(const std::string& type, const std::string& sid, const nlohmann::json& event, bool isEvent);
    // A state change to tell a subscriber once the mutex is released.
    struct Notice {
        std::shared_ptr<ZSSubscribable> subscriber;
        ZSSubscriptionState state;
        optional<ZErrorInfo> error;
    };
    using Notices = std::vector<Notice>;
    static void tell(const Notices& notices);

    static void confirm(Subscription& record, Subscription::Context& context, ZSSubscriptionState state,
                        Notices& notices);
    static void failRecord(Subscription& record, const ZErrorInfo& error, Notices& notices);

    const std::weak_ptr<AbstractExecutor> executor_;
    mutable std::recursive_mutex mutex_;
    const std::shared_ptr<IZSServiceProvider> serviceProvider_;
    std::chrono::milliseconds deliveryEstimate_{10000};
    uint32_t batchLimit_ = 100;
    int64_t ttl_ = 0;
    std::weak_ptr<Timer> renewalTimer_;
    std::unordered_map<std::string, std::weak_ptr<ZSSubscribable>> wanted_;
    std::unordered_map<std::string, std::shared_ptr<Subscription>> current_;
    std::unordered_map<int64_t, std::shared_ptr<PokeRequest>> pokes_;
    std::atomic<bool> transportEnabled_{false};
    int32_t reason_ = 0;
    bool shutDown_ = false;
    // Set while the retry timer holds the wait between two runs; cleared by
    // every start, whose own arming replaces that wait.
    std::atomic<bool> restartPending_{false};
};

}  // namespace qrx
