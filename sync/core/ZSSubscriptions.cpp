/*
 * Keeps the service's subscriptions in line with the entities that want them. wanted_ maps a sid
 * to its entity, current_ to the record of what was requested; a run sends one batch of the
 * difference, establishes before cancels, and a successful run starts another while a difference
 * remains. The HTTP reply only accepts a batch: confirmations are pushed later, matched by
 * correlation id, and a timer per establish batch gives up what stays unconfirmed. mutex_ guards
 * the maps, and notices to entities are collected under it and delivered afterwards.
 */
#include "sync/core/ZSSubscriptions.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include <boost/asio/error.hpp>

#include "foundation/ZLLogLine.h"
#include "foundation/ZUri.h"
#include "foundation/constants.h"
#include "foundation/jsonInput.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "transport/http/ZNHttpHeaders.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

// Used when QRXSubscriptionServiceAddr is not configured.
const char kDefaultSubscriptionServiceAddr[] = "https://subscriptions.tessel.zelkor.com";
const char kSubscriptionsPath[] = "/v4/Subscriptions";
constexpr int kEventProtocolVersion = 4;
// Only the ttl reason reaches a request body; storing the transport reason replaces a ttl reason
// not yet sent.
constexpr int kReasonTransportUp = 1;
constexpr int kReasonTtl = 2;

// The event members that name the object of an event, in the order looked at.
const char* const kSidMembers[] = {"document_sid", "list_sid", "map_sid", "stream_sid"};

using HttpResult = IZNHttpTransport::HttpResult;
using SendResult = expected<HttpResult, std::exception_ptr>;

// A member that must be there and be a number within 64 bits.
int64_t readInteger(const nlohmann::json& object, const char* key) {
    // at() throws for a missing key too, so each kind of bad member ends in the caller's one
    // catch.
    const nlohmann::json& value = object.at(key);
    if (!value.is_number()) throw std::invalid_argument(std::string(key) + " is not a number");
    return jsonInteger<int64_t>(value);
}

// Neither pending nor acknowledged: the next establish batch takes the object.
void resetEstablish(Subscription& record) {
    // The cancel context is left alone. With the id at 0, a late message for the old request no
    // longer matches through the establish context.
    if (!record.establishContext) return;
    record.establishContext->correlationId = 0;
    record.establishContext->pending = false;
    record.establishContext->acknowledged = false;
}

// Whether the record stands for this subscriber's subscription: requested or
// confirmed for it, and not cancelled since. A record left by an entity that
// went, or whose cancel was sent, tells the new subscriber nothing, so its
// sid must be requested again.
bool coversSubscriber(const Subscription& record, const std::shared_ptr<ZSSubscribable>& subscriber) {
    // Entities are compared as objects, not by sid: a reopened object with a new entity is not
    // covered by the old entity's record, whose weak reference locks to null or to another object.
    const std::shared_ptr<Subscription::Context>& context = record.establishContext;
    return context && (context->pending || context->acknowledged) && !record.cancelContext &&
           record.subscriber.lock() == subscriber;
}

// Whether the service has confirmed the record's establish for this
// subscriber, and nothing has cancelled it since.
bool isConfirmedFor(const Subscription& record, const std::shared_ptr<ZSSubscribable>& subscriber) {
    // Stricter than coversSubscriber: a request that is only pending must not count, or add would
    // announce Established before the service has confirmed it.
    const std::shared_ptr<Subscription::Context>& context = record.establishContext;
    return context && context->acknowledged && !record.cancelContext && record.subscriber.lock() == subscriber;
}

// These three types change the state of a subscription and go to applySubscriptionMessage; other
// types carry data and are routed by the sid in the event.
bool isSubscriptionMessage(const std::string& type) {
    return type == subscription_events::kEstablished || type == subscription_events::kCanceled ||
           type == subscription_events::kFailed;
}

std::string bodyText(const ZNHttpResponse& response) {
    if (!response.payload || response.payload->size() == 0) return {};
    return std::string(response.payload->data(), response.payload->size());
}

}  // namespace

ZSSubscriptions::PokeRequest::PokeRequest(std::weak_ptr<AbstractExecutor> owner, std::chrono::milliseconds created)
    : executor(std::move(owner)), creationTime(created) {
    // With the executor gone the timer stays an empty weak reference, and armPoke then arms
    // nothing.
    if (std::shared_ptr<AbstractExecutor> locked = executor.lock()) timer = locked->createTimer();
}

ZSSubscriptions::PokeRequest::~PokeRequest() {
    // The timer is held weakly here, so dropping the reference would not release it. Erasing an
    // entry of pokes_ gives its timer back through this destructor.
    if (std::shared_ptr<AbstractExecutor> locked = executor.lock()) locked->removeTimer(timer);
}

ZSSubscriptions::ZSSubscriptions(const std::shared_ptr<AbstractExecutor>& executor,
                                 std::shared_ptr<IZSServiceProvider> serviceProvider, Clock clock,
                                 JitterSource jitterSource)
    : Retrier(executor, std::move(clock), std::move(jitterSource)),
      ZLLoggable(logmodule::kTessel, "Subscriptions"),
      executor_(executor),
      serviceProvider_(std::move(serviceProvider)) {
    // The retry timer is the base's; the renewal runs beside the runs, on a timer of its own.
    if (executor) renewalTimer_ = executor->createTimer();
    initialDelay = std::chrono::milliseconds(100);
    // Also the least wait between a failed run and the next: with currentDelay at 1000 ms,
    // retrierFailed still waits 4000 ms.
    firstDelay = std::chrono::milliseconds(4000);
    maxDelay = std::chrono::milliseconds(60000);
    jitter = 0.2f;
    maxAttemptsCount = 0;
    maxAttemptsTime = std::chrono::milliseconds(15000);
    backoffMode = 1;
    log(LogLevel::Info) << "constructed";
}

ZSSubscriptions::~ZSSubscriptions() {
    log(LogLevel::Info) << "destructed";
    if (std::shared_ptr<AbstractExecutor> executor = executor_.lock()) executor->removeTimer(renewalTimer_);
}

void ZSSubscriptions::add(const std::shared_ptr<ZSSubscribable>& subscriber) {
    if (!subscriber) return;
    bool established = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::string& sid = subscriber->getSid();
        // emplace leaves an existing entry as it is, so a second add of a sid starts no run and at
        // most repeats the confirmation below.
        auto inserted = wanted_.emplace(sid, subscriber);
        if (inserted.second) {
            log(LogLevel::Debug) << "Added new subscription for " << sid;
            startRun();
            return;
        }
        log(LogLevel::Debug) << "Subscription for " << sid << " already exists, ignore";
        // An entity opened again while subscribed has gained an observer that
        // would otherwise wait for a confirmation that came before it.
        auto found = current_.find(sid);
        established = inserted.first->second.lock() == subscriber && found != current_.end() &&
                      isConfirmedFor(*found->second, subscriber);
    }
    // Called after the mutex is released, so that a lock taken inside the entity is not nested in
    // this one.
    if (established) subscriber->onSubscriptionUpdated(ZSSubscriptionState::Established);
}

void ZSSubscriptions::remove(const std::string& sid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only the wish is erased. The record stays in current_, where collectToRemove finds it
    // without a wanted entry and sends the cancel. A second remove of the same sid erases nothing
    // and starts no run.
    if (wanted_.erase(sid) > 0) {
        log(LogLevel::Debug) << "Removing subscription for " << sid;
        startRun();
    } else {
        log(LogLevel::Debug) << "Subscription for " << sid << " already wiped";
    }
}

void ZSSubscriptions::resubscribeAll(int reason) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Without records no entity counts as covered, so all live wanted ones are requested
        // again. The ttl of 0 lets the next reply arm a new renewal.
        current_.clear();
        ttl_ = 0;
        reason_ = reason;
    }
    startRun();
}

void ZSSubscriptions::onTransportStateChanged(bool enabled) {
    // Stored before the run starts, because retrierAttempt cancels a run that finds the flag
    // false. Going down only stores the flag; a run in progress ends itself at its next attempt.
    transportEnabled_.store(enabled);
    if (enabled) resubscribeAll(kReasonTransportUp);
}

void ZSSubscriptions::shutdown() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Set first, so that whatever the steps below set off finds startRun, armRenewal and
    // retrierFailed already closed.
    shutDown_ = true;
    for (auto& entry : pokes_) {
        if (std::shared_ptr<Timer> timer = entry.second->timer.lock()) timer->cancel();
    }
    // An expiry already on its way looks its id up in pokes_ and finds nothing to do.
    pokes_.clear();
    if (std::shared_ptr<Timer> timer = renewalTimer_.lock()) timer->cancel();
    // Between runs the retry timer may hold the wait before the next one.
    restartPending_.store(false);
    cancelRetryTimer();
    Retrier::cancel();
    log(LogLevel::Debug) << "shut down";
}

void ZSSubscriptions::startRun() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (shutDown_) return;
    // A start now takes the place of a wait between runs; with the flag left set, the next expiry
    // would be taken for the end of that wait.
    restartPending_.store(false);
    start();
}

// Collects both batches just to look at them. The new records are dropped unsent, and nothing is
// marked as requested before sendRequest.
bool ZSSubscriptions::hasWork() { return !collectToAdd().empty() || !collectToRemove().empty(); }

std::chrono::milliseconds ZSSubscriptions::now() { return Retrier::now(); }

void ZSSubscriptions::retryOperation(std::chrono::milliseconds delay) {
    // An armed wait leads on to retrierAttempt. In the other two cases no expiry would ever come,
    // so the run is ended instead.
    switch (armRetryTimer(weak_from_this(), delay)) {
        case RetryArming::kArmed:
            return;
        case RetryArming::kNoTimer:
            endRunWithoutTimer("no retry timer");
            return;
        case RetryArming::kNotSet:
            endRunWithoutTimer("retry timer cannot be set");
            return;
    }
}

void ZSSubscriptions::retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) {
    // The wait between two runs leads to no attempt.
    if (error == boost::asio::error::operation_aborted || restartPending_.load()) return;
    log(LogLevel::Trace) << "retryOperation " << delay.count() << ", error " << error.category().name() << ":"
                         << error.value();
    log(LogLevel::Trace) << "retryOperation call retrierAttempt";
}

void ZSSubscriptions::retryWaitDropped() { endRunWithoutTimer("retry wait dropped"); }

void ZSSubscriptions::endRunWithoutTimer(const char* reason) {
    log(LogLevel::Warning) << "retryOperation: " << reason;
    // Left in progress, the run would swallow every later start. Not ended as
    // a cancel: that starts the run again at once, which finds no timer again.
    fail(ZErrorInfo(0, error_codes::kSubscriptionFailed, error_codes::kSubscriptionFailedPrefix + std::string(reason)));
}

void ZSSubscriptions::cancelRetrier() {
    log(LogLevel::Trace) << "cancelRetrier";
    cancelRetryTimer();
}

// A run ends with its first accepted batch, so this carries on with the rest: 250 new objects at a
// limit of 100 take three runs, of 100, 100 and 50.
void ZSSubscriptions::retrierSucceeded() {
    log(LogLevel::Trace) << "retrierSucceeded";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (hasWork()) startRun();
}

void ZSSubscriptions::retrierFailed(const ZErrorInfo& error) {
    log(LogLevel::Trace) << "retrierFailed";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (shutDown_) return;
    // A cancel ends the run for a transport that was down; it may be back already.
    const bool cancelled = error.code == error_codes::kCancelled;
    // Nothing is armed while the transport is down; its return calls resubscribeAll, which starts
    // the next run.
    if (cancelled && !transportEnabled_.load()) return;
    // A subscriber that died during the walk may have started a run itself.
    if (!hasWork() || inProgress.load()) return;
    if (cancelled) {
        startRun();
        return;
    }
    // A spent budget, or a pause that could not be armed: nothing else would
    // ever start the run again, leaving wanted objects unsubscribed and
    // lapsed ones unrenewed.
    restartAfter(std::max(currentDelay, firstDelay));
}

void ZSSubscriptions::restartAfter(std::chrono::milliseconds delay) {
    // Set before the wait can end. The next run's own attempts re-arm this
    // timer, which replaces the wait.
    restartPending_.store(true);
    if (armRetryTimer(weak_from_this(), delay) != RetryArming::kArmed) {
        // No expiry will come to consume the flag, so it is taken back. The next add, remove or
        // resubscribe starts the run instead.
        restartPending_.store(false);
        return;
    }
    log(LogLevel::Debug) << "Starting again in " << delay.count() << "ms";
}

void ZSSubscriptions::retrierAttempt() {
    // The expiry of the wait between two runs starts the next one.
    if (restartPending_.exchange(false)) {
        startRun();
        return;
    }
    log(LogLevel::Trace) << "retrierAttempt";
    {
        // Under the mutex: the transport coming back takes it to start a run,
        // and that start is ignored while this run is still in progress.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A timer that fired as the run ended must not send anything.
        if (!inProgress.load()) return;
        // The cancel ends the run without a request. In retrierFailed the cancelled code then
        // decides between waiting for the transport and starting again at once.
        if (!transportEnabled_.load() || shutDown_) {
            Retrier::cancel();
            return;
        }
    }
    // Collected anew for each attempt, so a retry leaves out objects removed since the last one
    // and takes in those added. Cancels wait until there is nothing to establish.
    Batch batch = collectToAdd();
    if (!batch.empty()) {
        sendRequest(Subscription::Establish, batch);
        return;
    }
    batch = collectToRemove();
    if (!batch.empty()) {
        sendRequest(Subscription::Cancel, batch);
        return;
    }
    // An add after the collecting above had its start ignored, as this run was in progress. Ending
    // the run and asking hasWork under one lock finds that object; an add after the release starts
    // a run of its own.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    succeed();
}

ZSSubscriptions::Batch ZSSubscriptions::collectToAdd() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Held until the walk is over: an entity whose last owner let go meanwhile
    // is destroyed here, and its destructor removes it from the wanted map.
    std::vector<std::shared_ptr<ZSSubscribable>> held;
    Batch batch;
    for (const auto& entry : wanted_) {
        std::shared_ptr<ZSSubscribable> subscriber = entry.second.lock();
        // The entry of a dead entity is passed over, not erased; remove takes it out.
        if (!subscriber) continue;
        held.push_back(subscriber);
        auto found = current_.find(entry.first);
        if (found != current_.end() && coversSubscriber(*found->second, subscriber)) continue;
        // A fresh record even where current_ has one for the sid. It enters the map only in
        // sendRequest, so a batch that is never sent leaves no trace.
        auto record = std::make_shared<Subscription>();
        record->subscriber = subscriber;
        record->sid = subscriber->getSid();
        record->objectType = subscriber->getObjectType();
        batch.push_back(std::move(record));
        // Checked after the push, so a batch has at least one record if there is work. The
        // remaining objects are left to the next run.
        if (batch.size() >= batchLimit_) break;
    }
    if (!batch.empty()) log(LogLevel::Trace) << "subscriptions to add: " << batch.size();
    return batch;
}

ZSSubscriptions::Batch ZSSubscriptions::collectToRemove() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Batch batch;
    for (const auto& entry : current_) {
        if (wanted_.count(entry.first) > 0) continue;
        const std::shared_ptr<Subscription::Context>& context = entry.second->cancelContext;
        // A cancel on its way is not sent twice. The batch shares the records of current_, unlike
        // the new ones of collectToAdd, so the context set in sendRequest is seen here on the next
        // walk.
        if (context && context->pending) continue;
        batch.push_back(entry.second);
        if (batch.size() >= batchLimit_) break;
    }
    if (!batch.empty()) log(LogLevel::Trace) << "subscriptions to remove: " << batch.size();
    return batch;
}

// The order is build, mark, tell, send. Building comes before marking, so a failure there has no
// marks to undo; marking comes before sending, so a confirmation that overtakes the HTTP reply
// already finds its correlation id in the record.
void ZSSubscriptions::sendRequest(Subscription::Action action, const Batch& batch) {
    const char* actionName = Subscription::actionName(action);
    std::shared_ptr<IZNHttpTransport> transport = serviceProvider_->getTransport().lock();
    if (!transport) {
        // Retried like a failed request, so the run cannot stay in progress
        // for ever and swallow every later add and remove.
        log(LogLevel::Warning) << "Transport is gone, " << actionName << " request not sent";
        handleRequestError(action, batch, 0);
        return;
    }
    // One clock reading in milliseconds identifies the batch in the request body, in the context
    // of each record and as the key in pokes_.
    const int64_t correlationId = now().count();
    log(LogLevel::Debug) << "Sending " << batch.size() << " subscription request(s) for action: " << actionName
                         << ", correlationId: " << correlationId;

    std::shared_ptr<ZNHttpRequest> request;
    try {
        nlohmann::json items = nlohmann::json::array();
        int64_t retried = 0;
        for (const std::shared_ptr<Subscription>& record : batch) {
            std::shared_ptr<ZSSubscribable> subscriber = record->subscriber.lock();
            nlohmann::json item = {{"object_type", record->objectType}, {"object_sid", record->sid}};
            // A live entity without events sends -1; one that died since the batch was collected
            // is sent with 0. A cancel carries no event id.
            if (action == Subscription::Establish) item["last_event_id"] = subscriber ? subscriber->getLastEventId() : 0;
            // Counts objects given up before, not attempts of this request: entities with retry
            // counts 0, 2 and 5 make retried_requests 2.
            if (subscriber && subscriber->retryCount() > 0) ++retried;
            items.push_back(std::move(item));
        }
        nlohmann::json body = {{"event_protocol_version", kEventProtocolVersion},
                               {"action", actionName},
                               {"correlation_id", correlationId},
                               {"ttl_in_s", -1},
                               {"retried_requests", retried},
                               {"requests", std::move(items)}};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // Cleared once it is in a body, so when a renewal takes several batches only the first
            // names the reason.
            if (reason_ == kReasonTtl) {
                body["reason"] = "ttl";
                reason_ = 0;
            }
        }
        std::string address = kDefaultSubscriptionServiceAddr;
        if (std::shared_ptr<IZDConfigurationProvider> configuration = serviceProvider_->getConfiguration()) {
            if (optional<std::string> configured = configuration->get(config_keys::kSubscriptionServiceAddr)) {
                address = *configured;
            }
        }
        ZUri url(address);
        url.appendPath(kSubscriptionsPath);
        ZNHttpHeaders headers;
        request = ZSCoreDataActivity::createRequest(ZNHttpMethod::POST, url, body.dump(), headers);
    } catch (const std::exception& error) {
        log(LogLevel::Warning) << "Failed building subscription request: " << error.what();
        // No record carries this id yet, so the call withdraws nothing and only schedules the
        // retry.
        handleRequestError(action, batch, correlationId);
        return;
    }

    Notices notices;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const std::shared_ptr<Subscription>& record : batch) {
            if (action == Subscription::Establish) {
                record->establishContext = std::make_shared<Subscription::Context>(correlationId);
                if (std::shared_ptr<ZSSubscribable> subscriber = record->subscriber.lock()) {
                    notices.push_back({std::move(subscriber), ZSSubscriptionState::Pending, std::nullopt});
                }
                auto inserted = current_.emplace(record->sid, record);
                // A record that does not cover this subscriber is the one this
                // batch replaces; kept, it would be requested again and again and
                // never match its confirmation.
                if (!inserted.second && !coversSubscriber(*inserted.first->second, record->subscriber.lock())) {
                    inserted.first->second = record;
                }
            } else {
                record->cancelContext = std::make_shared<Subscription::Context>(correlationId);
            }
        }
    }

    // Told before the request goes out; otherwise a quick confirmation could report Established
    // first and Pending after it.
    tell(notices);

    cancellable_future<HttpResult> reply;
    try {
        reply = transport->sendRequest(request);
        // An invalid future would never deliver a result. std::future_error is a std::exception,
        // so the catch below handles it like a send that threw.
        if (!reply.valid()) throw std::future_error(std::future_errc::no_state);
    } catch (const std::exception& error) {
        log(LogLevel::Warning) << "sending failed: " << error.what();
        // The records are marked by now, and the call takes those marks back, so that the retry
        // collects the same objects again.
        handleRequestError(action, batch, correlationId);
        return;
    }
    // Taken off the completing thread, which may hold the future's own lock;
    // exceptions are passed on as well as values: either way the run must hear
    // of the end of its request.
    reply.handoff(executor_, [weak = weak_from_this(), action, batch, correlationId](const SendResult& result) {
        // The weak reference lets a reply outlive this object without effect, while the captured
        // batch keeps the records alive until the result is handled.
        if (std::shared_ptr<ZSSubscriptions> self = weak.lock()) self->onSendResult(action, batch, correlationId, result);
    });
}

void ZSSubscriptions::onSendResult(Subscription::Action action, const Batch& batch, int64_t correlationId,
                                   const SendResult& result) {
    // An exception, an unsuccessful result and a missing response are all treated alike, as a
    // failed request to be retried. Past this check handleResponse may dereference the response.
    if (result.hasValue() && result.value().isSuccessful() && result.value().value) {
        handleResponse(action, batch, correlationId, result.value().value);
        return;
    }
    handleRequestError(action, batch, correlationId);
}

void ZSSubscriptions::handleResponse(Subscription::Action action, const Batch& batch, int64_t correlationId,
                                     const std::shared_ptr<ZNHttpResponse>& response) {
    const std::string body = bodyText(*response);
    log(LogLevel::Debug) << "Handling response from subscription server for action "
                         << Subscription::actionName(action) << " (correlationId: " << correlationId
                         << ", response: " << body << ")";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    try {
        const nlohmann::json reply = parseJsonInput(body);
        // The service's values are kept within sane bounds: a negative or huge
        // estimate would give up every object at once or never.
        const int64_t estimate = readInteger(reply, "estimated_delivery_in_ms");
        // An estimate of -5 becomes 0. In the same way a batch limit of 0 becomes 1 below.
        deliveryEstimate_ = std::chrono::milliseconds(std::clamp<int64_t>(estimate, 0, kMaxDeliveryEstimate.count()));
        const int64_t limit = readInteger(reply, "max_batch_size");
        batchLimit_ = static_cast<uint32_t>(
            std::clamp<int64_t>(limit, 1, static_cast<int64_t>(std::numeric_limits<uint32_t>::max())));
        // Only the first reply after resubscribeAll sets the renewal time. If that reply gives
        // 3600 seconds, a batch accepted 3000 seconds later does not push the renewal back.
        if (ttl_ == 0) {
            const int64_t ttl = readInteger(reply, "ttl_in_s");
            // Renewal at once for a ttl of 0 or less would resubscribe without end.
            if (ttl >= 1) {
                ttl_ = std::min(ttl, kMaxTtlSeconds);
                armRenewal(ttl_);
            }
        }
    } catch (const std::exception&) {
        log(LogLevel::Warning) << "Failed do parse subscription server response";
        // A reply that cannot be read counts as a failed request, although the service answered:
        // records still unconfirmed are withdrawn and sent again.
        handleRequestError(action, batch, correlationId);
        return;
    }
    // Only establishes are timed. The timer is set before succeed, which may lead straight into
    // the next run.
    if (action == Subscription::Establish) waitForConfirmations(correlationId);
    succeed();
}

void ZSSubscriptions::handleRequestError(Subscription::Action action, const Batch& batch, int64_t correlationId) {
    log(LogLevel::Warning) << "Error while persisting subscriptions: " << Subscription::actionName(action);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The batch goes back to not sent, so that the retry sends it again;
    // left pending, those objects would stay unsubscribed.
    for (const std::shared_ptr<Subscription>& record : batch) {
        // A reference to the record's own pointer, so that the reset below clears the field itself
        // and not a copy.
        std::shared_ptr<Subscription::Context>& context =
            action == Subscription::Establish ? record->establishContext : record->cancelContext;
        // Leaves out records that belong to another request by now, and those confirmed before the
        // failure was known: confirm has set their id to 0, so they are not requested a second
        // time.
        if (!context || context->correlationId != correlationId || !context->pending || context->acknowledged) {
            continue;
        }
        context.reset();
        if (action == Subscription::Establish) {
            // Another record may stand under the sid since resubscribeAll or a later batch, and it
            // must stay. A failed cancel keeps its entry, since collectToRemove looks for it
            // there.
            auto found = current_.find(record->sid);
            if (found != current_.end() && found->second == record) current_.erase(found);
        }
    }
    // A run that ended in the meantime is not revived by the late failure of its request.
    if (inProgress.load()) scheduleRetry(std::nullopt, ZErrorInfo());
}

void ZSSubscriptions::armRenewal(int64_t ttlSeconds) {
    std::shared_ptr<Timer> timer = renewalTimer_.lock();
    if (!timer || shutDown_) return;
    timer->expiresFromNow(std::chrono::seconds(ttlSeconds));
    timer->asyncWait([weak = weak_from_this()](const boost::system::error_code& error) {
        // A cancelled wait also calls the handler, and must not renew.
        if (error == boost::asio::error::operation_aborted) return;
        if (std::shared_ptr<ZSSubscriptions> self = weak.lock()) self->onRenewalExpired();
    });
}

void ZSSubscriptions::onRenewalExpired() {
    // Nothing is lost by doing nothing while the transport is down: its return requests all
    // objects again anyway.
    if (transportEnabled_.load()) resubscribeAll(kReasonTtl);
}

void ZSSubscriptions::waitForConfirmations(int64_t correlationId) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A reply that was in flight at shutdown arms nothing.
    if (shutDown_) return;
    // operator[] creates an empty entry for a new id, which is why the path without an executor
    // has to erase it.
    std::shared_ptr<PokeRequest>& poke = pokes_[correlationId];
    if (!poke) {
        if (executor_.expired()) {
            pokes_.erase(correlationId);
            ZLLogLine(logmodule::kTessel, "PokeRequest", LogLevel::Warning) << "Executor is destroyed. Returning nullptr.";
            return;
        }
        // Time counts from the reply, not from the sending, so a slow HTTP exchange does not use
        // up the time for confirmations.
        poke = std::make_shared<PokeRequest>(executor_, now());
    }
    armPoke(*poke, correlationId, deliveryEstimate_);
}

void ZSSubscriptions::armPoke(PokeRequest& poke, int64_t correlationId, std::chrono::milliseconds delay) {
    std::shared_ptr<Timer> timer = poke.timer.lock();
    if (!timer) return;
    timer->expiresFromNow(delay);
    // The handler carries the id and not the poke, so it neither keeps an erased poke alive nor
    // acts on it.
    timer->asyncWait([weak = weak_from_this(), correlationId](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted) return;
        if (std::shared_ptr<ZSSubscriptions> self = weak.lock()) self->onPokeExpired(correlationId);
    });
}

// Takes no lock, so the caller must hold mutex_. Records reset since the request have the id 0 and
// drop out.
std::vector<std::shared_ptr<Subscription>> ZSSubscriptions::unconfirmed(int64_t correlationId) const {
    std::vector<std::shared_ptr<Subscription>> records;
    for (const auto& entry : current_) {
        const std::shared_ptr<Subscription::Context>& context = entry.second->establishContext;
        if (context && !context->acknowledged && context->correlationId == correlationId) {
            records.push_back(entry.second);
        }
    }
    return records;
}

void ZSSubscriptions::giveUp(Subscription& record) {
    // The record is only reset; both callers then erase it from current_. The raised count shows
    // up as retried_requests in a later batch.
    resetEstablish(record);
    if (std::shared_ptr<ZSSubscribable> subscriber = record.subscriber.lock()) ++subscriber->retryCount_;
}

void ZSSubscriptions::onPokeExpired(int64_t correlationId) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto found = pokes_.find(correlationId);
        if (found == pokes_.end()) return;
        // The copy keeps the poke and its timer usable whatever happens to the map entry.
        std::shared_ptr<PokeRequest> poke = found->second;
        // onNotification moves creationTime forward with each message for the batch. With an
        // estimate of 5000 ms and a message at 3000 ms, the expiry at 5000 ms sees 2000 ms elapsed
        // and waits 3000 ms more; with no further message, the one at 8000 ms gives up the rest.
        const std::chrono::milliseconds elapsed = now() - poke->creationTime;
        const std::vector<std::shared_ptr<Subscription>> waiting = unconfirmed(correlationId);
        if (elapsed < deliveryEstimate_) {
            if (waiting.empty()) {
                // The wait is over: kept, every batch would hold a timer for the client's life.
                pokes_.erase(found);
                poke.reset();
                log(LogLevel::Debug) << "All subscriptions committed, correlation ID " << correlationId;
                return;
            }
            const std::chrono::milliseconds remaining = deliveryEstimate_ - elapsed;
            log(LogLevel::Debug) << "Extending poke timeout by " << remaining.count() << "ms for correlation ID "
                                 << correlationId;
            armPoke(*poke, correlationId, remaining);
            return;
        }
        for (const std::shared_ptr<Subscription>& record : waiting) {
            giveUp(*record);
            // The entry in wanted_ stays, so the run started below requests the object again. The
            // waiting list keeps the record, and with it the sid, alive during the erase.
            current_.erase(record->sid);
        }
        log(LogLevel::Debug) << "Removed " << waiting.size() << " timed out subscriptions per correlation ID "
                             << correlationId;
        pokes_.erase(found);
    }
    startRun();
}

void ZSSubscriptions::onNotification(const nlohmann::json& message, bool isEvent) {
    // One try spans the whole message: if the second of three events throws, the first has been
    // applied and the third is not reached.
    try {
        const std::string type = message.at("event_type").get<std::string>();
        // The events are read in place: a copy costs as much as the message.
        const nlohmann::json* single = nullptr;
        const nlohmann::json* events = nullptr;
        if (!message.contains("events")) {
            single = &message.at("event");
        } else {
            events = &message.at("events");
            if (!events->is_array()) throw std::invalid_argument("\"events\" is not an array");
        }
        // Stands for a message without an id. It differs from the 0 of a settled context, so such
        // a message does not match one.
        int64_t correlationId = -1;
        if (message.is_object() && message.contains("correlation_id")) {
            correlationId = jsonInteger<int64_t>(message.at("correlation_id"));
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            auto found = pokes_.find(correlationId);
            // Each message for a batch restarts its time limit, so a long replay is not given up
            // while messages still arrive.
            if (found != pokes_.end()) found->second->creationTime = now();
        }
        const std::size_t count = single ? 1 : events->size();
        for (std::size_t i = 0; i < count; ++i) {
            const nlohmann::json& event = single ? *single : (*events)[i];
            if (isSubscriptionMessage(type)) {
                applySubscriptionMessage(type, event, correlationId);
                continue;
            }
            const char* member = nullptr;
            if (event.is_object()) {
                // The first member found decides, so an event naming both a document and a list
                // goes to the document.
                for (const char* candidate : kSidMembers) {
                    if (event.contains(candidate)) {
                        member = candidate;
                        break;
                    }
                }
            }
            if (!member) {
                log(LogLevel::Warning) << "Message of unknown type arrived: " << type;
                // An event without a known sid member is skipped alone; the others in the message
                // are still handled.
                continue;
            }
            routeEvent(type, event.at(member).get<std::string>(), event, isEvent);
        }
    } catch (const std::exception& error) {
        log(LogLevel::Error) << "Failed to parse incoming notification: " << error.what();
    }
}

void ZSSubscriptions::tell(const Notices& notices) {
    for (const Notice& notice : notices) {
        // The state comes before the error, so an entity already knows it has failed when the
        // error arrives. Callers must have released mutex_, as entity code runs here.
        notice.subscriber->onSubscriptionUpdated(notice.state);
        if (notice.error) notice.subscriber->onSubscriptionError(*notice.error);
    }
}

void ZSSubscriptions::confirm(Subscription& record, Subscription::Context& context, ZSSubscriptionState state,
                              Notices& notices) {
    // Serves establish and cancel alike, with whichever context the caller passes. Once the id is
    // 0, a repeated confirmation no longer matches that context and is ignored.
    context.acknowledged = true;
    if (std::shared_ptr<ZSSubscribable> subscriber = record.subscriber.lock()) {
        notices.push_back({std::move(subscriber), state, std::nullopt});
    }
    context.correlationId = 0;
    context.pending = false;
}

void ZSSubscriptions::failRecord(Subscription& record, const ZErrorInfo& error, Notices& notices) {
    // Leaves both maps alone: the caller decides whether the object stays wanted. An entity that
    // has gone gets no notice.
    resetEstablish(record);
    if (std::shared_ptr<ZSSubscribable> subscriber = record.subscriber.lock()) {
        notices.push_back({std::move(subscriber), ZSSubscriptionState::Failed, error});
    }
}

void ZSSubscriptions::applySubscriptionMessage(const std::string& type, const nlohmann::json& event,
                                               int64_t correlationId) {
    // Declared first: the subscribers it holds may be the last owners, and are
    // released after the mutex.
    Notices notices;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::string sid = event.at("object_sid").get<std::string>();
        auto found = current_.find(sid);
        // Happens to late messages, for instance after a batch was given up or resubscribeAll
        // cleared the records.
        if (found == current_.end()) {
            log(LogLevel::Debug) << "applySubscriptionMessage: object with id " << sid
                                 << " not found, ignoring message of type '" << type << "'";
            return;
        }
        // A copy and not a reference, because the branches below erase the map entry and go on
        // using the record.
        const std::shared_ptr<Subscription> record = found->second;
        // An answer to an earlier request for the same sid must not settle the current one. Either
        // context may match, so the branches below check for the one they need.
        const bool matches = (record->establishContext && record->establishContext->correlationId == correlationId) ||
                             (record->cancelContext && record->cancelContext->correlationId == correlationId);
        if (!matches) {
            log(LogLevel::Debug) << "applySubscriptionMessage: correlationId mismatched, ignore (type: " << type
                                 << ", correlationId: " << correlationId << ")";
            return;
        }
        log(LogLevel::Debug) << "applySubscriptionMessage: messageType: " << type << ", sid: " << record->sid
                             << ", correlationId: " << correlationId;
        if (type == subscription_events::kEstablished) {
            // Read before anything changes, so a message without the status leaves the record as
            // it was. A status other than the two below changes nothing.
            const std::string replayStatus = event.at("replay_status").get<std::string>();
            // A message that matched the cancel context has no establish context to confirm.
            if (replayStatus == "completed" && record->establishContext) {
                confirm(*record, *record->establishContext, ZSSubscriptionState::Established, notices);
            } else if (replayStatus == "interrupted") {
                // Counted as a retry and forgotten, so the run started at the end requests the
                // object again if it is still wanted.
                giveUp(*record);
                current_.erase(sid);
            }
        } else if (type == subscription_events::kCanceled) {
            // The message may have matched the establish context instead. Then no one is told
            // Unsubscribed, but the record goes all the same and a wanted object is requested
            // again.
            if (record->cancelContext) {
                confirm(*record, *record->cancelContext, ZSSubscriptionState::Unsubscribed, notices);
            }
            current_.erase(sid);
        } else if (wanted_.count(sid) == 0) {
            // No entity waits for this object any more, so the failure is not reported to anyone.
            current_.erase(sid);
        } else {
            optional<ZErrorInfo> error;
            std::string unreadable;
            try {
                // All three members must be readable; if one is missing or of the wrong type, the
                // whole error counts as unreadable.
                const nlohmann::json& reported = event.at("error");
                error.emplace(jsonInteger<int32_t>(reported.at("status")), jsonInteger<int32_t>(reported.at("code")),
                              reported.at("message").get<std::string>());
            } catch (const std::exception& reason) {
                unreadable = reason.what();
            }
            if (error) {
                // A failure the service explains is final: with the wish erased too, no run
                // requests the object until it is added again.
                wanted_.erase(sid);
                current_.erase(sid);
                failRecord(*record, *error, notices);
            } else {
                // Still wanted, and requested again by the next establish batch.
                failRecord(*record,
                           ZErrorInfo(0, error_codes::kSubscriptionFailed,
                                      error_codes::kSubscriptionFailedPrefix + unreadable),
                           notices);
            }
        }
    }
    tell(notices);
    // Covers whatever the message left open, such as an interrupted replay; with nothing to send,
    // the run ends at its first attempt.
    startRun();
}

void ZSSubscriptions::routeEvent(const std::string& type, const std::string& sid, const nlohmann::json& event,
                                 bool isEvent) {
    std::shared_ptr<ZSSubscribable> subscriber;
    bool recordEventId = isEvent;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Looked up in wanted_ and not in current_, so events also reach an entity whose
        // subscription is still unconfirmed.
        auto wanted = wanted_.find(sid);
        if (wanted == wanted_.end()) {
            log(LogLevel::Debug) << "Found no subscriber for " << type << " " << sid;
            return;
        }
        subscriber = wanted->second.lock();
        if (!subscriber) {
            log(LogLevel::Debug) << "Got message, but no subscriber found for " << sid;
            return;
        }
        // Before the confirmation such an event may be ahead of the replay. If an entity at event
        // 5 took over the id 9 now, a repeated establish would send 9 as last_event_id and pass
        // over 6 to 8.
        if (!recordEventId) {
            auto found = current_.find(sid);
            recordEventId = found != current_.end() && found->second->establishContext &&
                            found->second->establishContext->acknowledged;
        }
    }
    // The strong reference taken under the mutex keeps the entity alive through both calls, which
    // run without the lock.
    subscriber->onSubscriptionUpdated(ZSSubscriptionState::Streaming);
    subscriber->onRemoteEvent(type, event, recordEventId);
}

}  // namespace qrx
