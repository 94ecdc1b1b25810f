/*
 * Puts simulated services behind an HTTP transport. sendRequest has the services decide the answer
 * at once, records the request through ScriptedTransport and leaves its future open until answer()
 * completes it by index on the executor. Messages the services make wait for flushLater, then pass
 * through the PushLane, which hands them to the test's targets. Timers and callbacks hold weak
 * references, so they do nothing once their owner is gone. mutex_ guards the refused token, the
 * last error and the held indexes; the lane has a mutex of its own.
 */
#include "tests/support/FakeTesselService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "tests/support/requestText.h"
#include "tests/support/tessel/runLater.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"

namespace qrx::testing {
namespace {

// What a request makes the service push follows its reply by this much, as
// from the real service.
constexpr std::chrono::milliseconds kPushDelay{20};

}  // namespace

// The pushes and connection changes on their way to their targets: one at a
// time on the executor, in the order they came, as a transport's observers
// hear them.
struct FakeTesselService::PushLane : std::enable_shared_from_this<PushLane> {
    // Both kinds share one queue, which is what keeps a connection change in its place among the
    // messages. When connection has a value, message is ignored.
    struct Entry {
        TesselMessage message;
        optional<bool> connection;  // a connection change instead of a message
    };

    explicit PushLane(std::weak_ptr<AbstractExecutor> executor) : executor(std::move(executor)) {}

    void add(Entry entry) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(std::move(entry));
            // A drain that is already posted or running will reach this entry too. Posting a
            // second one could let two drains deliver at the same time and out of order.
            if (draining) return;
            draining = true;
        }
        std::shared_ptr<AbstractExecutor> running = executor.lock();
        const bool posted = running && running->post([weak = weak_from_this()] {
            if (std::shared_ptr<PushLane> self = weak.lock()) self->drain();
        });
        // The executor is gone or refused the work. The queue is dropped and draining reset,
        // otherwise every later add would return early, waiting for a drain that never runs.
        if (!posted) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.clear();
            draining = false;
        }
    }

    void drain() {
        for (;;) {
            Entry entry;
            PushTarget deliver;
            ConnectionTarget tell;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The empty check and the reset of draining share one lock with add, so an entry
                // is either seen by this loop or posts a new drain; none is left stranded.
                if (messages.empty()) {
                    draining = false;
                    return;
                }
                entry = std::move(messages.front());
                messages.pop_front();
                // The targets are copied for each entry and called after the lock is released. A
                // target may therefore push again or replace itself without deadlock, and a
                // replacement counts from the next entry on.
                deliver = target;
                tell = connectionTarget;
            }
            // An entry whose target isn't set is discarded, not kept for a target set later.
            if (entry.connection) {
                if (tell) tell(*entry.connection);
            } else if (deliver) {
                deliver(entry.message.type, entry.message.payload);
            }
        }
    }

    const std::weak_ptr<AbstractExecutor> executor;
    std::mutex mutex;
    std::deque<Entry> messages;
    bool draining = false;
    PushTarget target;
    ConnectionTarget connectionTarget;
};

FakeTesselService::Reply FakeTesselService::Reply::respond(int status, std::string body, ZNHttpHeaders headers) {
    return Reply{TesselScripted::respond(status, std::move(body), std::move(headers))};
}

FakeTesselService::Reply FakeTesselService::Reply::fail(const ZErrorInfo& error) {
    return Reply{TesselScripted::fail({error.status, error.code, error.message})};
}

FakeTesselService::Reply FakeTesselService::Reply::raising() { return Reply{TesselScripted::raising()}; }

FakeTesselService::Reply FakeTesselService::Reply::never() { return Reply{TesselScripted::never()}; }

FakeTesselService::Reply FakeTesselService::Reply::served() { return Reply{TesselScripted::served()}; }

FakeTesselService::Reply FakeTesselService::Reply::appliedThen(int status) {
    return Reply{TesselScripted::appliedThen(status)};
}

FakeTesselService::Reply FakeTesselService::Reply::after(std::chrono::milliseconds wait) const {
    return Reply{scripted.after(wait)};
}

// services_ is built from tessel_, so tessel_ has to stay declared before it in the class.
FakeTesselService::FakeTesselService(std::weak_ptr<AbstractExecutor> executor, TesselSettings settings)
    : executor_(executor),
      tessel_(std::make_shared<TesselService>(std::move(settings))),
      services_(std::make_unique<ServicesByHost>(tessel_)),
      lane_(std::make_shared<PushLane>(executor)) {
    // Every reply is given by answer(), never by the scripted transport itself.
    setFallback(ScriptedTransport::Reply::never());
    tessel_->setDefault(TesselScripted::never());
    services_->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    // Tests can hold the Tessel service beyond this fake through tesselService(); with a weak
    // lane, what it pushes then goes nowhere.
    services_->setSink([lane = std::weak_ptr<PushLane>(lane_)](const TesselMessage& message) {
        if (std::shared_ptr<PushLane> locked = lane.lock()) locked->add({message, std::nullopt});
    });
    services_->setConnectionListener([lane = std::weak_ptr<PushLane>(lane_)](bool up) {
        if (std::shared_ptr<PushLane> locked = lane.lock()) locked->add({{}, up});
    });
}

FakeTesselService::~FakeTesselService() = default;

void FakeTesselService::addService(std::string host, std::shared_ptr<SimulatedService> service) {
    services_->add(std::move(host), std::move(service));
}

void FakeTesselService::enqueue(Reply reply, optional<Expected> expected) {
    optional<TesselExpected> wanted;
    // The script compares methods by name, so the numeric method is translated here. Without an
    // expectation, wanted stays empty.
    if (expected) wanted = TesselExpected{httpMethodName(expected->method), expected->url, expected->body};
    tessel_->enqueue(std::move(reply.scripted), std::move(wanted));
}

void FakeTesselService::setDefaultReply(Reply reply) { tessel_->setDefault(std::move(reply.scripted)); }

// Only this call changes what getLastError returns; a request that fails doesn't touch it.
void FakeTesselService::setLastError(optional<ZErrorInfo> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = std::move(error);
}

optional<ZErrorInfo> FakeTesselService::getLastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

std::size_t FakeTesselService::cancelCount() const {
    std::size_t count = 0;
    for (const Sent& sent : sent()) count += sent.cancelled ? 1 : 0;
    return count;
}

// The answer is decided before the request is recorded, but delivered only through answer(), which
// needs the index that recording creates.
cancellable_future<FakeTesselService::Result> FakeTesselService::sendRequest(std::shared_ptr<IZNHttpRequest> request) {
    TesselRequest received{httpMethodName(request->method()), request->url().toString(), request->headers(),
                           readBody(*request), request->timeout()};
    optional<ZErrorInfo> refused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused = tokenRefused_;
    }
    TesselAnswer answered;
    // A refused token skips the services altogether, so the request uses up no scripted reply,
    // though it is still recorded below as sent.
    if (refused) {
        answered.kind = TesselAnswer::Kind::Fail;
        answered.failure = {refused->status, refused->code, refused->message};
    } else {
        answered = services_->handle(received);
    }
    // No lock of ours across the send: a continuation that completes under
    // its future's lock may send again.
    cancellable_future<Result> future = ScriptedTransport::sendRequest(request);
    const std::size_t index = lastIndexOf(*request);
    // Held for completeHeld in order of sending. A deferred answer is left out because its service
    // will supply it, and the request would otherwise be answered twice.
    if (answered.kind == TesselAnswer::Kind::Never && !answered.deferred) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(index);
    }
    answer(index, answered);
    if (answered.kind != TesselAnswer::Kind::Raise) return future;
    // A raising request is completed with an ordinary reply first; this continuation then throws,
    // which turns the caller's future into one that ends in the exception.
    return future.then([](const Result&) -> Result { throw std::runtime_error("transport broke"); });
}

void FakeTesselService::refuseToken(ZErrorInfo error) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokenRefused_ = std::move(error);
}

void FakeTesselService::acceptToken() {
    std::lock_guard<std::mutex> lock(mutex_);
    tokenRefused_.reset();
}

// With indexes 3 and 5 held, the first call answers 3, the second 5, and a third returns false.
bool FakeTesselService::completeHeld(Reply reply) {
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_.empty()) return false;
        index = held_.front();
        held_.pop_front();
    }
    // Called after mutex_ is released, since answering can lead to code that sends again and needs
    // that mutex.
    answer(index, answerOf(reply.scripted));
    return true;
}

void FakeTesselService::answer(std::size_t index, const TesselAnswer& answer) {
    ScriptedTransport::Reply reply;
    switch (answer.kind) {
        case TesselAnswer::Kind::Never:
            if (answer.deferred) {
                // The late answer comes back through this same method, so its own delay and kind
                // are honoured, and it may itself be deferred again.
                answer.deferred->whenReady([weak = weak_from_this(), index](const TesselAnswer& late) {
                    if (std::shared_ptr<FakeTesselService> self = weak.lock()) self->answer(index, late);
                });
            }
            // Even a request that gets no reply may have made the service push something.
            flushLater();
            return;
        case TesselAnswer::Kind::Fail:
            reply = ScriptedTransport::Reply::failure(answer.failure.code, answer.failure.message,
                                                      answer.failure.status);
            break;
        case TesselAnswer::Kind::Reply:
        // Raise shares the path of a normal reply because the throwing continuation added in
        // sendRequest runs only once the future is completed.
        case TesselAnswer::Kind::Raise:
            reply = ScriptedTransport::Reply::http(answer.reply.status, answer.reply.body, {}, answer.reply.headers);
            break;
    }
    // The flush is armed only after the reply is delivered, so the delays add up: with an answer
    // delay of 100 ms, the pushes set off at 120 ms on the executor's timers.
    runLater(executor_, answer.delay, [weak = weak_from_this(), index, reply] {
        if (std::shared_ptr<FakeTesselService> self = weak.lock()) {
            self->complete(index, reply);
            self->flushLater();
        }
    });
}

void FakeTesselService::flushLater() {
    // Armed only for what there is to push: timing tests count the waits.
    if (!services_->pushesWaiting()) return;
    // Whether pushes are waiting is asked when arming, but what goes out is settled when the timer
    // fires.
    runLater(executor_, kPushDelay, [weak = weak_from_this()] {
        if (std::shared_ptr<FakeTesselService> self = weak.lock()) self->services_->flush();
    });
}

// The target is kept in the lane under the lane's mutex, as drain reads it there from the
// executor.
void FakeTesselService::setPushTarget(PushTarget target) {
    std::lock_guard<std::mutex> lock(lane_->mutex);
    lane_->target = std::move(target);
}

void FakeTesselService::setConnectionTarget(ConnectionTarget target) {
    std::lock_guard<std::mutex> lock(lane_->mutex);
    lane_->connectionTarget = std::move(target);
}

// Goes straight to the lane without passing through a service, so kPushDelay doesn't apply; only
// the given delay does.
void FakeTesselService::push(const std::string& messageType, std::string payload, std::chrono::milliseconds delay) {
    runLater(executor_, delay, [lane = std::weak_ptr<PushLane>(lane_), message = TesselMessage{messageType, std::move(payload)}] {
        if (std::shared_ptr<PushLane> locked = lane.lock()) locked->add({message, std::nullopt});
    });
}

void FakeTesselService::confirmSubscriptions(optional<std::string> replyBody) {
    tessel_->confirmEverySubscription(std::move(replyBody));
}

// The defaults give {"estimated_delivery_in_ms":10000,"max_batch_size":100,"ttl_in_s":3600}.
std::string FakeTesselService::subscriptionReply(int64_t estimatedDeliveryMs, int64_t maxBatchSize,
                                                 int64_t ttlSeconds) {
    return nlohmann::json{{"estimated_delivery_in_ms", estimatedDeliveryMs},
                          {"max_batch_size", maxBatchSize},
                          {"ttl_in_s", ttlSeconds}}
        .dump();
}

// Makes one event per sid, in the order given; no sids means an empty event array.
std::string FakeTesselService::subscriptionMessage(const std::string& eventType, optional<int64_t> correlationId,
                                                   const std::vector<std::string>& sids,
                                                   const std::string& extraMembers) {
    nlohmann::json events = nlohmann::json::array();
    for (const std::string& sid : sids) {
        // extraMembers is the inside of a JSON object, without braces: "replay_status":"completed"
        // becomes a member of every event. Text that isn't valid JSON there makes parse throw.
        nlohmann::json event = nlohmann::json::parse("{" + extraMembers + "}");
        // Set after parsing, so the sid wins over an object_sid among the extra members.
        event["object_sid"] = sid;
        events.push_back(std::move(event));
    }
    return tessel_wire::subscriptionMessage(eventType, correlationId, std::move(events)).dump();
}

}  // namespace qrx::testing
