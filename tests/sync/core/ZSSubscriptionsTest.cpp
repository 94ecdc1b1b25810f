/*
 * Drives the subscriptions against a fake service and checks what they send, when they send it and
 * what they tell their subscribers. A test adds or removes subscribers, moves a manual clock past
 * the batching window and reads the requests the service recorded, then answers the held request
 * and pushes confirmations that carry its correlation identifier. Nothing leaves before the
 * transport is reported up, and a further batch waits for the reply to the one in flight.
 * Confirmation waits, retry pauses and the renewal share that clock, so several tests check the
 * millisecond before a deadline as well as the deadline.
 */
#include "sync/core/ZSSubscriptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/SyncExecutor.h"
#include "foundation/constants.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/sync/core/TestSubscriber.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

using testing::FakeConfiguration;
using testing::FakeTesselService;
using testing::LogCapture;
using testing::ManualExecutor;
using testing::ScopedLogger;
using testing::TestServiceProvider;
using testing::TestSubscriber;
using Reply = FakeTesselService::Reply;
using State = ZSSubscriptionState;
using std::chrono::milliseconds;
using std::chrono::seconds;
using nlohmann::json;

const char kServiceAddr[] = "https://subscriptions.example.com";
// The address the requests must go to: the configured base with the version and the collection
// appended.
const char kSubscriptionsUrl[] = "https://subscriptions.example.com/v4/Subscriptions";
// With the jitter held at 0: the batching window before a run's first
// attempt, and the pause before its first retry.
constexpr milliseconds kWindow{100};
// A first attempt at 100 ms that fails is thus repeated at 4100 ms. The pause before a whole new
// run, once a run has spent its time budget, has the same length, but there another kWindow
// follows before the request leaves.
constexpr milliseconds kFirstRetry{4000};

// Records the verdict of every run that ends in a failure.
class WatchedSubscriptions : public ZSSubscriptions {
public:
    using ZSSubscriptions::ZSSubscriptions;

    // Copies under the lock, because a run may end on another thread than the test's.
    std::vector<ZErrorInfo> failures() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }
    // Has a count of one, so the first failed run releases a waiter. It says nothing about how
    // many runs failed; failures() does.
    testing::Latch failed{1};

protected:
    void retrierFailed(const ZErrorInfo& error) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failures_.push_back(error);
        }
        // The failure is stored before the latch counts down, so a test that waited on the latch
        // can read failures() at once. The inner scope has released the mutex by now, so a further
        // failure reported from within the base class would not block on it.
        failed.countDown();
        ZSSubscriptions::retrierFailed(error);
    }

private:
    mutable std::mutex mutex_;
    std::vector<ZErrorInfo> failures_;
};

// The run's pauses, the confirmation waits and the renewal all keep the time
// of a manual executor, which also stamps the correlation identifiers: the
// tests move it past each deadline instead of waiting it out.
class ZSSubscriptionsTest : public ::testing::Test {
protected:
    ZSSubscriptionsTest() {
        // Held weakly, so that the service's callback does not keep the subscriptions alive.
        // Messages the service pushes by itself arrive here, and their type decides the event
        // flag, whereas push() below passes false for it.
        service->setPushTarget([weak = std::weak_ptr<ZSSubscriptions>(subscriptions)](const std::string& type,
                                                                                      const std::string& payload) {
            if (auto self = weak.lock()) self->onNotification(json::parse(payload), type == tessel::kEventNotificationType);
        });
    }
    ~ZSSubscriptionsTest() override {
        // Shutdown comes before the stop: an executor that stops under a pausing run ends that run
        // as a failure, as ARunWhosePauseTheStoppingExecutorDropsEnds shows.
        subscriptions->shutdown();
        executor->stop();
    }

    std::shared_ptr<TestSubscriber> subscribe(const std::string& sid, const std::string& type = "list",
                                              int lastEventId = -1) {
        auto subscriber = std::make_shared<TestSubscriber>(sid, type, lastEventId);
        // Keeps the subscriber alive until the fixture goes, because being added does not: the
        // subscriptions let a subscriber expire. Tests in which an entity has to die make it
        // themselves instead of calling this. The default lastEventId of -1 is what a request then
        // carries as its replay position.
        subscribers.push_back(subscriber);
        subscriptions->add(subscriber);
        return subscriber;
    }
    json request(std::size_t index) const { return json::parse(service->sent().at(index).body); }
    // Returns a set, so comparisons ignore the order of the items in a request. A sid listed twice
    // would be hidden here; the size of "requests" shows it.
    static std::set<std::string> sids(const json& body) {
        std::set<std::string> result;
        for (const json& item : body.at("requests")) result.insert(item.at("object_sid").get<std::string>());
        return result;
    }
    int64_t correlationId(std::size_t index) const { return request(index).at("correlation_id").get<int64_t>(); }
    // Delivers a message without the event flag. Confirmations match a request by its correlation
    // identifier, so callers take that from correlationId() of the request they mean to answer.
    void push(const std::string& message) { subscriptions->onNotification(json::parse(message), false); }
    // The defaults keep timers out of the way of short tests: ten seconds until unconfirmed
    // objects are given up, a hundred objects per batch and an hour until the renewal. A test
    // shortens the one value whose deadline it wants to reach.
    static Reply reply(int64_t estimatedDeliveryMs = 10000, int64_t maxBatchSize = 100, int64_t ttlSeconds = 3600) {
        return Reply::respond(200, FakeTesselService::subscriptionReply(estimatedDeliveryMs, maxBatchSize, ttlSeconds));
    }

    LogCapture capture;
    ScopedLogger logger{0};
    // Declared before the objects that take it: the service, the provider and the subscriptions
    // are built from this executor, in member order, and all run on its clock.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>(
        std::map<std::string, std::string>{{config_keys::kSubscriptionServiceAddr, kServiceAddr}});
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<TestServiceProvider> provider =
        std::make_shared<TestServiceProvider>(executor, configuration, service);
    // Stands in for the random source of the jitter. Clamping 0 into the asked range gives 0 for a
    // range such as -5 to 5, and the nearer bound for a range that does not include 0, so the
    // result stays inside the range and is the same in each run.
    std::shared_ptr<WatchedSubscriptions> subscriptions = std::make_shared<WatchedSubscriptions>(
        executor, provider, executor->clock(), [](int32_t low, int32_t high) { return std::clamp(0, low, high); });
    std::vector<std::shared_ptr<TestSubscriber>> subscribers;
};

TEST_F(ZSSubscriptionsTest, AddsWithinTheWindowLeaveAsOneExactRequest) {
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1", "list", 7);
    executor->advance(milliseconds(25));
    subscribe("MP1", "map");
    executor->advance(milliseconds(25));
    subscribe("DO1", "document", 0);
    // The adds came at 0, 25 and 50 ms, so this reaches 99 ms and the next step 100. The window
    // counts from the first add: were it restarted by later ones, the request would leave at 150
    // ms.
    executor->advance(milliseconds(49));
    EXPECT_EQ(service->sentCount(), 0u);
    executor->advance(milliseconds(1));
    ASSERT_EQ(service->sentCount(), 1u);
    // The reply never comes: nothing else is due, and nothing else is sent.
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    ASSERT_EQ(service->sentCount(), 1u);

    const auto sent = service->sent()[0];
    EXPECT_EQ(sent.method, ZNHttpMethod::POST);
    EXPECT_EQ(sent.url, kSubscriptionsUrl);
    const json body = json::parse(sent.body);
    // The items go in the order the wanted map gives them; the text around
    // them is fixed, and the identifier is the clock's time of the send.
    std::string items;
    for (const json& item : body.at("requests")) {
        const std::string sid = item.at("object_sid").get<std::string>();
        const std::string expected = sid == "LS1"   ? R"({"last_event_id":7,"object_sid":"LS1","object_type":"list"})"
                                     : sid == "MP1" ? R"({"last_event_id":-1,"object_sid":"MP1","object_type":"map"})"
                                                    : R"({"last_event_id":0,"object_sid":"DO1","object_type":"document"})";
        items += (items.empty() ? "" : ",") + expected;
    }
    EXPECT_EQ(sids(body), (std::set<std::string>{"LS1", "MP1", "DO1"}));
    const int64_t sentAt = (ManualExecutor::kStartTime + kWindow).count();
    // Compares the text, not the parsed value. The keys stand in alphabetical order, which is how
    // nlohmann's default object type keeps them, so a member added to the request has to be put at
    // its sorted place here.
    EXPECT_EQ(sent.body, R"({"action":"establish","correlation_id":)" + std::to_string(sentAt) +
                             R"(,"event_protocol_version":4,"requests":[)" + items +
                             R"(],"retried_requests":0,"ttl_in_s":-1})");
    for (const auto& subscriber : subscribers) EXPECT_EQ(subscriber->states(), std::vector<State>{State::Pending});
}

TEST_F(ZSSubscriptionsTest, NothingIsSentWhileTheTransportIsDown) {
    subscribe("LS1");
    // The subscriber stays wanted although the attempts made while the transport is down send
    // nothing. Reporting the transport up is enough to start a run for it, without a second add.
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(service->sentCount(), 0u);
    subscriptions->onTransportStateChanged(true);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    EXPECT_EQ(sids(request(0)), std::set<std::string>{"LS1"});
}

TEST_F(ZSSubscriptionsTest, BatchesFollowTheLimitOfTheReplyOneRequestAtATime) {
    subscriptions->onTransportStateChanged(true);
    // More objects than the 100 that fit into a request before any reply has named a limit. The
    // reply then sets 20, so the batches hold 100, 20 and 10.
    for (int i = 0; i < 130; ++i) subscribe("LS" + std::to_string(i));
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // The longest confirmation wait, so that no object is given up meanwhile.
    const Reply limited = reply(600000, 20);
    for (std::size_t sent = 1; sent < 3; ++sent) {
        // One request in flight: the next batch waits for its reply, and
        // follows it after the window.
        executor->advance(seconds(30));
        ASSERT_EQ(service->sentCount(), sent);
        ASSERT_TRUE(service->completeHeld(limited));
        executor->advance(kWindow - milliseconds(1));
        ASSERT_EQ(service->sentCount(), sent);
        executor->advance(milliseconds(1));
        ASSERT_EQ(service->sentCount(), sent + 1);
    }
    ASSERT_TRUE(service->completeHeld(limited));

    EXPECT_EQ(request(0).at("requests").size(), 100u);
    EXPECT_EQ(request(1).at("requests").size(), 20u);
    EXPECT_EQ(request(2).at("requests").size(), 10u);
    std::set<std::string> all;
    for (std::size_t i = 0; i < 3; ++i) {
        for (const std::string& sid : sids(request(i))) EXPECT_TRUE(all.insert(sid).second) << sid << " sent twice";
    }
    EXPECT_EQ(all.size(), 130u);
    // Nothing is left to send while the confirmations are awaited.
    executor->advance(seconds(500));
    // By now about 560 seconds have passed: two waits of 30, the final 500 and three windows. The
    // first reply came at about 30 seconds and allows 600 for confirmations, so its wait would end
    // at about 630.
    EXPECT_EQ(service->sentCount(), 3u);
}

TEST_F(ZSSubscriptionsTest, EstablishBatchesGoBeforeCancelBatchesAndACancelIsConfirmed) {
    service->confirmSubscriptions(FakeTesselService::subscriptionReply(10000, 100, 3600));
    subscriptions->onTransportStateChanged(true);
    auto kept = subscribe("LS1");
    auto dropped = subscribe("LS2");
    executor->advance(milliseconds(200));
    ASSERT_EQ(service->sentCount(), 1u);
    EXPECT_EQ(kept->states(), (std::vector<State>{State::Pending, State::Established}));

    // The remove comes before the add, yet the request for LS3 leaves first and the cancel
    // follows. Both fit into the 500 ms, because the service answers by itself here and each batch
    // needs one window.
    subscriptions->remove("LS2");
    auto late = subscribe("LS3");
    executor->advance(milliseconds(500));
    ASSERT_EQ(service->sentCount(), 3u);
    EXPECT_EQ(request(1).at("action"), "establish");
    EXPECT_EQ(sids(request(1)), std::set<std::string>{"LS3"});
    EXPECT_EQ(request(2).at("action"), "cancel");
    // A cancel item names the object and its type and carries no replay position, unlike an
    // establish item.
    EXPECT_EQ(request(2).at("requests"), json::parse(R"([{"object_sid":"LS2","object_type":"list"}])"));
    EXPECT_EQ(late->states(), (std::vector<State>{State::Pending, State::Established}));
    EXPECT_EQ(dropped->states(), (std::vector<State>{State::Pending, State::Established, State::Unsubscribed}));
}

TEST_F(ZSSubscriptionsTest, UnconfirmedObjectsAreGivenUpAfterTheEstimateAndRequestedAgainCounted) {
    service->setDefaultReply(reply(300));
    subscriptions->onTransportStateChanged(true);
    auto first = subscribe("LS1");
    auto second = subscribe("LS2");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // The request left at 100 ms and was answered at once, so the wait of 300 ms ends at 400. This
    // step stops at 399 and the next one reaches 400. Giving up does not send by itself: the new
    // request follows a window later, at 500.
    executor->advance(milliseconds(299));
    EXPECT_EQ(first->retryCount(), 0u);
    executor->advance(milliseconds(1));
    EXPECT_EQ(first->retryCount(), 1u);
    EXPECT_EQ(second->retryCount(), 1u);
    EXPECT_EQ(service->sentCount(), 1u);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    const json again = request(1);
    EXPECT_EQ(sids(again), (std::set<std::string>{"LS1", "LS2"}));
    // Counts the objects in the batch that were given up before, here both. The first request had
    // none.
    EXPECT_EQ(again.at("retried_requests"), 2);
    EXPECT_EQ(request(0).at("retried_requests"), 0);
    // Neither was told anything but the new request.
    EXPECT_EQ(first->states(), (std::vector<State>{State::Pending, State::Pending}));
}

TEST_F(ZSSubscriptionsTest, AConfirmationMovesTheStartOfTheWait) {
    service->enqueue(reply(800));
    subscriptions->onTransportStateChanged(true);
    auto confirmed = subscribe("LS1");
    auto waiting = subscribe("LS2");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    executor->advance(milliseconds(400));
    push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(0), {"LS1"},
                                                R"("replay_status":"completed")"));
    EXPECT_EQ(confirmed->states(), (std::vector<State>{State::Pending, State::Established}));
    // The wait now ends 800 ms after the confirmation, not after the reply.
    executor->advance(milliseconds(799));
    // The reply came at 100 ms and the confirmation of LS1 at 500, so the end moved from 900 to
    // 1300 and the clock now stands at 1299. One object's confirmation therefore extends the wait
    // of the others in its request.
    EXPECT_EQ(waiting->retryCount(), 0u);
    executor->advance(milliseconds(1));
    EXPECT_EQ(waiting->retryCount(), 1u);
    EXPECT_EQ(confirmed->retryCount(), 0u);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(sids(request(1)), std::set<std::string>{"LS2"});
    EXPECT_EQ(request(1).at("retried_requests"), 1);
}

TEST_F(ZSSubscriptionsTest, ANegativeDeliveryEstimateGivesUpAtOnceInsteadOfOverflowing) {
    service->enqueue(reply(-5000));
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    // The estimate lies in the past, so the object is given up in the same step that sends it. The
    // new request still waits for the window, which keeps this from becoming a tight loop.
    EXPECT_EQ(subscriber->retryCount(), 1u);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(request(1).at("retried_requests"), 1);
}

TEST_F(ZSSubscriptionsTest, AHugeDeliveryEstimateIsCappedInsteadOfOverflowingTheWait) {
    // Unbounded, 10^15 ms overflows the conversion to the timer's nanoseconds
    // (undefined behaviour, which the UBSan build reports).
    service->enqueue(reply(1000000000000000LL));
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // The wait starts with the reply, at the end of the window, so the cap is counted from there.
    // For scale, 10^15 ms are 10^21 ns, while a signed 64-bit number ends near 9.2 * 10^18.
    executor->advance(ZSSubscriptions::kMaxDeliveryEstimate - milliseconds(1));
    EXPECT_EQ(subscriber->retryCount(), 0u);
    executor->advance(milliseconds(1));
    EXPECT_EQ(subscriber->retryCount(), 1u);
}

TEST_F(ZSSubscriptionsTest, RenewalAfterTheTtlCarriesTheReasonOnce) {
    service->confirmSubscriptions(FakeTesselService::subscriptionReply(10000, 1, 1));
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    subscribe("LS2");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // Both go together although the service allows batches of one: the limit is known only from
    // the reply to this request.
    EXPECT_EQ(sids(request(0)), (std::set<std::string>{"LS1", "LS2"}));
    EXPECT_FALSE(request(0).contains("reason"));
    executor->advance(milliseconds(999));
    EXPECT_EQ(service->sentCount(), 1u);
    // The renewal sends both again, in batches of one now.
    executor->advance(milliseconds(1) + 2 * kWindow);
    // The reply at 100 ms armed the renewal for 1100. Its two batches of one left at 1200 and
    // 1300, each after a window, and the second waited for the reply to the first. The reason
    // marks the first request of the renewal and is used up by it.
    ASSERT_EQ(service->sentCount(), 3u);
    EXPECT_EQ(request(1).at("reason"), "ttl");
    EXPECT_FALSE(request(2).contains("reason"));
    std::set<std::string> renewed = sids(request(1));
    renewed.merge(sids(request(2)));
    EXPECT_EQ(renewed, (std::set<std::string>{"LS1", "LS2"}));
    // The first reply after the renewal armed the next one; the second did not move it.
    executor->advance(milliseconds(999));
    // The clock stands at 2299 ms. The reply at 1200 armed the next renewal for 2200, whose
    // request is due a window later, at 2300. Had the reply at 1300 moved it, the request would
    // come at 2400 and the check after the next step would fail.
    EXPECT_EQ(service->sentCount(), 3u);
    executor->advance(milliseconds(1));
    ASSERT_EQ(service->sentCount(), 4u);
    EXPECT_EQ(request(3).at("reason"), "ttl");
}

class NoRenewalTest : public ZSSubscriptionsTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoRenewalTest, ATtlOfZeroOrLessArmsNoRenewal) {
    service->confirmSubscriptions(FakeTesselService::subscriptionReply(10000, 100, GetParam()));
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    // Long enough for the window, the reply and the confirmation, so the subscription is settled
    // before the clock is moved on to look for a renewal.
    executor->advance(milliseconds(200));
    EXPECT_EQ(subscriber->states(), (std::vector<State>{State::Pending, State::Established}));
    // A renewal at once would resubscribe without end.
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(service->sentCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ttls, NoRenewalTest, ::testing::Values(0, -1, -3600));

// A request that fails, in whatever way, goes back to not sent; the retry
// after the first pause sends its objects again.
class FailedRequestTest : public ZSSubscriptionsTest, public ::testing::WithParamInterface<Reply> {};

TEST_P(FailedRequestTest, IsSentAgainByTheRetryAfterTheFirstPause) {
    service->enqueue(GetParam());
    service->enqueue(reply());
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    subscribe("LS2");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    executor->advance(kFirstRetry - milliseconds(1));
    EXPECT_EQ(service->sentCount(), 1u);
    executor->advance(milliseconds(1));
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(sids(request(1)), (std::set<std::string>{"LS1", "LS2"}));
    // Still 0: this counts objects whose confirmation did not come in time, not requests that
    // failed. One failed attempt does not end the run either, so no failure is recorded and the
    // second attempt belongs to the same run.
    EXPECT_EQ(request(1).at("retried_requests"), 0);
    EXPECT_TRUE(subscriptions->failures().empty());
}

// A status of 200 is not enough for success. Five of the seven cases have it and fail because of
// the body; the last two bring no body to read. All of them must lead to the same retry.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedRequestTest,
    ::testing::Values(
        // Without "max_batch_size" the reply is unreadable.
        Reply::respond(200, R"({"estimated_delivery_in_ms":300})"),
        // Numbers outside 64 bits, and a reply nested deeper than any reader should walk.
        Reply::respond(200, R"({"estimated_delivery_in_ms":1e19,"max_batch_size":100,"ttl_in_s":3600})"),
        Reply::respond(200, R"({"estimated_delivery_in_ms":10000,"max_batch_size":-1e300,"ttl_in_s":3600})"),
        Reply::respond(200,
                       R"({"estimated_delivery_in_ms":10000,"max_batch_size":100,"ttl_in_s":18446744073709551615})"),
        Reply::respond(200, R"({"estimated_delivery_in_ms":10000,"max_batch_size":100,"ttl_in_s":3600,"x":)" +
                                std::string(300, '[') + std::string(300, ']') + "}"),
        Reply::fail(ZErrorInfo(0, 1, "socket closed")), Reply::raising()));

TEST_F(ZSSubscriptionsTest, AGoneTransportEndsTheRunSoThatLaterAddsAreSent) {
    provider->setTransport({});
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    // Attempts at 100, 4100 and 8100 ms find no transport; the pause after the
    // last would pass the time budget.
    executor->advance(milliseconds(8100));
    const auto failures = subscriptions->failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, error_codes::kTimeout);

    provider->setTransport(service);
    // This add starts a run of its own after one window and does not sit out the pause that
    // follows a failed run. LS1 goes along, because the failed run left it wanted and not sent.
    subscribe("LS2");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    EXPECT_EQ(sids(request(0)), (std::set<std::string>{"LS1", "LS2"}));
}

TEST_F(ZSSubscriptionsTest, AddAndRemoveOfKnownAndUnknownSids) {
    subscriptions->onTransportStateChanged(true);
    subscriptions->remove("LS9");
    auto subscriber = subscribe("LS1");
    // The same subscriber again, before anything was sent, still makes one item in the request.
    subscriptions->add(subscriber);
    {
        // A gone subscriber's entry stays until it is removed.
        auto gone = std::make_shared<TestSubscriber>("LS2");
        subscriptions->add(gone);
    }
    auto again = std::make_shared<TestSubscriber>("LS2");
    // Has no effect: the entry of the gone subscriber still holds the sid, so the request below
    // names LS1 alone.
    subscriptions->add(again);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    EXPECT_EQ(sids(request(0)), std::set<std::string>{"LS1"});
    EXPECT_EQ(request(0).at("action"), "establish");

    subscriptions->remove("LS2");
    subscriptions->add(again);
    // The remove freed the sid, so the second add of the new entity counted. Its request has to
    // wait for this reply, as the one for LS1 is still in flight.
    ASSERT_TRUE(service->completeHeld(reply()));
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(request(1).at("action"), "establish");
    EXPECT_EQ(sids(request(1)), std::set<std::string>{"LS2"});
    // What a remove of an unknown sid does: nothing but this line.
    capture.sync();
    EXPECT_TRUE(capture.contains("Subscription for LS9 already wiped"));
}

TEST_F(ZSSubscriptionsTest, ANewEntityForASidWhoseOldOneWentIsRequestedAndTold) {
    subscriptions->onTransportStateChanged(true);
    // The old entity's cancel already sent (its confirmation not yet come), or
    // the new entity wanted before the cancel could be sent.
    for (bool cancelSent : {true, false}) {
        SCOPED_TRACE(cancelSent ? "cancel sent" : "cancel not sent");
        const std::string sid = cancelSent ? "LS1" : "LS2";
        // Requests of the earlier pass stay recorded, so the indexes of this pass are counted from
        // here. Each pass also has its own sid, so no record of the other pass can match.
        const std::size_t first = service->sentCount();
        auto old = std::make_shared<TestSubscriber>(sid);
        subscriptions->add(old);
        executor->advance(kWindow);
        ASSERT_EQ(service->sentCount(), first + 1);
        ASSERT_TRUE(service->completeHeld(reply()));
        push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(first), {sid},
                                                    R"("replay_status":"completed")"));
        ASSERT_EQ(old->states(), (std::vector<State>{State::Pending, State::Established}));

        subscriptions->remove(sid);
        old.reset();
        if (cancelSent) {
            executor->advance(kWindow);
            ASSERT_EQ(service->sentCount(), first + 2);
            EXPECT_EQ(request(first + 1).at("action"), "cancel");
            ASSERT_TRUE(service->completeHeld(reply()));
        }
        auto fresh = std::make_shared<TestSubscriber>(sid);
        subscriptions->add(fresh);
        executor->advance(kWindow);
        // With the cancel sent, the requests of this pass are establish, cancel, establish, and
        // the new one is the third. Otherwise the new add took the place of the unsent cancel, and
        // it is the second.
        const std::size_t establish = first + (cancelSent ? 2 : 1);
        ASSERT_EQ(service->sentCount(), establish + 1);
        EXPECT_EQ(request(establish).at("action"), "establish");
        EXPECT_EQ(sids(request(establish)), std::set<std::string>{sid});
        ASSERT_TRUE(service->completeHeld(reply()));
        if (cancelSent) {
            // The old cancel's late confirmation leaves the new subscription alone.
            push(FakeTesselService::subscriptionMessage("subscription_canceled", correlationId(first + 1), {sid}));
        }
        push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(establish), {sid},
                                                    R"("replay_status":"completed")"));
        EXPECT_EQ(fresh->states(), (std::vector<State>{State::Pending, State::Established}));
        executor->advance(kWindow);
        // Nothing follows the second establish request. In the second pass this shows that the
        // replaced cancel does not go out late and end the new subscription.
        EXPECT_EQ(service->sentCount(), establish + 1);
    }
}

// An entity opened again gains observers that missed its confirmation: a
// repeated add tells it what the service has confirmed, and only that.
TEST_F(ZSSubscriptionsTest, ARepeatedAddOfAConfirmedSubscriberTellsItEstablishedWithoutANewRequest) {
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // In flight, and below answered but not yet confirmed, a repeated add tells nothing. A reply
    // means that the service took the request; the pushed confirmation is what makes the
    // subscription established.
    subscriptions->add(subscriber);
    EXPECT_EQ(subscriber->states(), std::vector<State>{State::Pending});

    ASSERT_TRUE(service->completeHeld(reply()));
    subscriptions->add(subscriber);
    EXPECT_EQ(subscriber->states(), std::vector<State>{State::Pending});

    push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(0), {"LS1"},
                                                R"("replay_status":"completed")"));
    subscriptions->add(subscriber);
    EXPECT_EQ(subscriber->states(), (std::vector<State>{State::Pending, State::Established, State::Established}));
    // Another entity of the sid, while the subscribed one lives, hears nothing.
    auto other = std::make_shared<TestSubscriber>("LS1");
    subscriptions->add(other);
    EXPECT_TRUE(other->states().empty());
    executor->advance(kWindow);
    EXPECT_EQ(service->sentCount(), 1u);

    // Once cancelled it is wanted anew, and told only by the new confirmation.
    subscriptions->remove("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    ASSERT_TRUE(service->completeHeld(reply()));
    subscriptions->add(subscriber);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 3u);
    EXPECT_EQ(request(2).at("action"), "establish");
    // Pending, Established, Established and the new Pending. The add after the cancel did not
    // repeat Established, so the earlier confirmation no longer counts once the cancel was sent.
    EXPECT_EQ(subscriber->states().size(), 4u);
    EXPECT_EQ(subscriber->states().back(), State::Pending);
}

// One subscription message for an object whose establish request is in flight.
struct MessageCase {
    const char* name;
    const char* eventType;
    int correlationOffset;  // added to the request's identifier
    bool withCorrelation;
    const char* members;
    std::vector<State> states;  // after the Pending of the request
    uint32_t retryCount;
    // Whether an event for the object still reaches the subscriber after the message. A readable
    // 404 ends the interest; an unreadable error does not.
    bool stillWanted;
    // Empty when no error may be reported. Status and code have to match exactly, the message just
    // by its beginning, so the text that follows "Subscription failed: " may vary.
    optional<ZErrorInfo> error;
    const char* logLine;
};

class SubscriptionMessageTest : public ZSSubscriptionsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SubscriptionMessageTest, AppliesToTheRecordOfItsRequest) {
    const MessageCase& c = GetParam();
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // An offset of 0 answers the request in flight. With 1 the identifier belongs to no request,
    // so the message must change nothing but the log.
    const int64_t id = correlationId(0) + c.correlationOffset;
    push(FakeTesselService::subscriptionMessage(c.eventType, c.withCorrelation ? optional<int64_t>(id)
                                                                               : optional<int64_t>(),
                                                {"LS1"}, c.members));

    std::vector<State> states{State::Pending};
    states.insert(states.end(), c.states.begin(), c.states.end());
    EXPECT_EQ(subscriber->states(), states);
    EXPECT_EQ(subscriber->retryCount(), c.retryCount);
    if (c.error) {
        ASSERT_EQ(subscriber->errors().size(), 1u);
        EXPECT_EQ(subscriber->errors()[0].status, c.error->status);
        EXPECT_EQ(subscriber->errors()[0].code, c.error->code);
        // rfind with position 0 looks at the start alone, so the result is 0 exactly when the
        // message begins with the expected text.
        EXPECT_EQ(subscriber->errors()[0].message.rfind(c.error->message, 0), 0u) << subscriber->errors()[0].message;
        EXPECT_EQ(subscriber->removed(), c.error->status == 404);
    } else {
        EXPECT_TRUE(subscriber->errors().empty());
    }
    // An event reaches the object only while it is wanted.
    subscriptions->onNotification(json::parse(R"({"event_type":"list_item_added","event":{"list_sid":"LS1"}})"), true);
    EXPECT_EQ(subscriber->events().size(), c.stillWanted ? 1u : 0u);
    capture.sync();
    EXPECT_TRUE(capture.contains(c.logLine)) << c.logLine;
}

const ZErrorInfo kNotFound(404, 54007, "List not found");

// Three groups of cases. An established message counts in full when the replay is "completed", as
// one more retry when it is "interrupted", and not at all for another value. A failed message
// passes on its error if status, code and message can be read, and otherwise a general error that
// keeps the object wanted. A message whose identifier is wrong or absent is ignored; an absent one
// is logged as -1.
INSTANTIATE_TEST_SUITE_P(
    Messages, SubscriptionMessageTest,
    ::testing::Values(
        MessageCase{"Completed", "subscription_established", 0, true, R"("replay_status":"completed")",
                    {State::Established}, 0, true, std::nullopt, "applySubscriptionMessage: messageType: "
                                                                 "subscription_established, sid: LS1"},
        MessageCase{"Interrupted", "subscription_established", 0, true, R"("replay_status":"interrupted")", {}, 1,
                    true, std::nullopt, "messageType: subscription_established"},
        MessageCase{"OtherReplay", "subscription_established", 0, true, R"("replay_status":"partial")", {}, 0, true,
                    std::nullopt, "messageType: subscription_established"},
        MessageCase{"Failed", "subscription_failed", 0, true,
                    R"("error":{"status":404,"code":54007,"message":"List not found"})", {State::Failed}, 0, false,
                    kNotFound, "messageType: subscription_failed"},
        MessageCase{"FailedUnreadable", "subscription_failed", 0, true, R"("error":{"status":404,"message":"x"})",
                    {State::Failed}, 0, true, ZErrorInfo(0, 20500, "Subscription failed: "),
                    "messageType: subscription_failed"},
        // A number outside 32 bits is an unreadable error, neither wrapped
        // (4294967700 would be 404) nor converted out of range.
        MessageCase{"FailedStatusOutOfRange", "subscription_failed", 0, true,
                    R"("error":{"status":1e10,"code":54007,"message":"x"})", {State::Failed}, 0, true,
                    ZErrorInfo(0, 20500, "Subscription failed: "), "messageType: subscription_failed"},
        MessageCase{"FailedStatusWrapping", "subscription_failed", 0, true,
                    R"("error":{"status":4294967700,"code":54007,"message":"x"})", {State::Failed}, 0, true,
                    ZErrorInfo(0, 20500, "Subscription failed: "), "messageType: subscription_failed"},
        MessageCase{"FailedCodeOutOfRange", "subscription_failed", 0, true,
                    R"("error":{"status":404,"code":-3e10,"message":"x"})", {State::Failed}, 0, true,
                    ZErrorInfo(0, 20500, "Subscription failed: "), "messageType: subscription_failed"},
        MessageCase{"Mismatched", "subscription_established", 1, true, R"("replay_status":"completed")", {}, 0, true,
                    std::nullopt, "applySubscriptionMessage: correlationId mismatched, ignore (type: "
                                  "subscription_established, correlationId: "},
        MessageCase{"WithoutCorrelation", "subscription_established", 0, false, R"("replay_status":"completed")", {},
                    0, true, std::nullopt, "correlationId mismatched, ignore (type: subscription_established, "
                                           "correlationId: -1)"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(ZSSubscriptionsTest, AnObjectWhoseFailureWasUnreadableIsRequestedAndConfirmedAgain) {
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // This error lacks its code and message and is therefore unreadable, so the object is told
    // Failed but stays wanted. The new request still waits for the reply to the first one.
    push(FakeTesselService::subscriptionMessage("subscription_failed", correlationId(0), {"LS1"},
                                                R"("error":{"status":500})"));
    ASSERT_TRUE(service->completeHeld(reply()));
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    // The new request's record replaced the failed one, so its confirmation matches.
    push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(1), {"LS1"},
                                                R"("replay_status":"completed")"));
    EXPECT_EQ(subscriber->states(), (std::vector<State>{State::Pending, State::Failed, State::Pending,
                                                        State::Established}));
    ASSERT_TRUE(service->completeHeld(reply()));
    // Past both confirmation waits: nothing was given up, nothing sent again.
    executor->advance(seconds(11));
    // The replies at about 100 and 200 ms each allowed ten seconds, and eleven have passed since.
    // The wait of the first request must therefore not count the object as unconfirmed after the
    // second one was confirmed.
    EXPECT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(subscriber->retryCount(), 0u);
}

TEST_F(ZSSubscriptionsTest, AFailureOfAnObjectNoLongerWantedTellsNoOne) {
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // Removed while its request is in flight. The failure below matches that request by its
    // identifier and has a readable error, so what silences it is the missing interest and nothing
    // else.
    subscriptions->remove("LS1");
    push(FakeTesselService::subscriptionMessage("subscription_failed", correlationId(0), {"LS1"},
                                                R"("error":{"status":404,"code":1,"message":"gone"})"));
    EXPECT_EQ(subscriber->states(), std::vector<State>{State::Pending});
    EXPECT_TRUE(subscriber->errors().empty());
}

TEST_F(ZSSubscriptionsTest, EventsReachTheirEntityAndAdvanceItsReplayPosition) {
    service->enqueue(reply());
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    const json event = json::parse(R"({"event_type":"list_item_added","event":{"list_sid":"LS1","id":5}})");

    // Not established yet: only the event message type may move the position.
    subscriptions->onNotification(event, false);
    EXPECT_EQ(subscriber->getLastEventId(), -1);
    subscriptions->onNotification(
        json::parse(R"({"event_type":"list_item_added","event":{"list_sid":"LS1","id":6}})"), true);
    // The event flag alone was enough here, before any confirmation. The event with id 5 above
    // came without the flag and left the position at -1.
    EXPECT_EQ(subscriber->getLastEventId(), 6);
    push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(0), {"LS1"},
                                                R"("replay_status":"completed")"));
    subscriptions->onNotification(
        json::parse(R"({"event_type":"list_item_added","event":{"list_sid":"LS1","id":9}})"), false);
    EXPECT_EQ(subscriber->getLastEventId(), 9);

    const auto events = subscriber->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, "list_item_added");
    EXPECT_EQ(events[0].event, event.at("event"));
    // The subscriber receives the event in either case; recordEventId tells it whether the id may
    // become its replay position. Recording before the confirmation without the flag could skip
    // events that a replay still has to bring.
    EXPECT_FALSE(events[0].recordEventId);
    EXPECT_TRUE(events[1].recordEventId);
    EXPECT_TRUE(events[2].recordEventId);
    // Each delivered event is announced as Streaming, even before the subscription is established,
    // so Established stands between two of them.
    EXPECT_EQ(subscriber->states(), (std::vector<State>{State::Pending, State::Streaming, State::Streaming,
                                                        State::Established, State::Streaming}));

    // The next establish request carries the new position.
    subscriptions->resubscribeAll(1);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    // The last recorded id, 9, replaces the -1 of the first request, so the replay starts from
    // what the subscriber has seen.
    EXPECT_EQ(request(1).at("requests")[0].at("last_event_id"), 9);
}

TEST_F(ZSSubscriptionsTest, UnroutableAndMalformedMessagesAreLoggedAndDropped) {
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    // In order: an event for an object that nobody added; "events" given as an object where a list
    // is needed; a message without an event type; and a list whose first entry names no object
    // while its second one does. The second and third fail to parse, hence the two lines counted
    // below. A bad entry does not stop the entries after it.
    const char* messages[] = {
        R"({"event_type":"list_item_added","event":{"list_sid":"LS2"}})",
        R"({"event_type":"list_item_added","events":{"list_sid":"LS1"}})",
        R"({"conversation_sid":"CH1"})",
        R"({"event_type":"list_item_added","events":[{"item":1},{"list_sid":"LS1"}]})",
    };
    for (const char* message : messages) subscriptions->onNotification(json::parse(message), true);
    // Only the last event of the last message names a wanted object.
    EXPECT_EQ(subscriber->events().size(), 1u);
    // The rest leave nothing but their lines.
    capture.sync();
    EXPECT_TRUE(capture.contains("Found no subscriber for list_item_added LS2"));
    EXPECT_TRUE(capture.contains("Message of unknown type arrived: list_item_added"));
    EXPECT_EQ(capture.linesContaining("Failed to parse incoming notification: ").size(), 2u);
}

TEST_F(ZSSubscriptionsTest, ACorrelationIdOutsideSixtyFourBitsMakesTheMessageMalformed) {
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // Above the signed 64-bit range, the largest unsigned 64-bit number, and below the signed
    // range, which ends near -9.22e18. Each makes the message unreadable as a whole, so the object
    // is not confirmed.
    for (const char* id : {"1e30", "18446744073709551615", "-9.3e18"}) {
        push(std::string(R"({"event_type":"subscription_established","correlation_id":)") + id +
             R"(,"events":[{"object_sid":"LS1","replay_status":"completed"}]})");
    }
    EXPECT_EQ(subscriber->states(), std::vector<State>{State::Pending});
    capture.sync();
    EXPECT_EQ(capture.linesContaining("Failed to parse incoming notification: ").size(), 3u);
}

TEST_F(ZSSubscriptionsTest, ASubscriberMayAddFromInsideItsStateCallback) {
    subscriptions->onTransportStateChanged(true);
    auto other = std::make_shared<TestSubscriber>("LS2");
    auto subscriber = std::make_shared<TestSubscriber>("LS1");
    // The callback runs while the first batch is being sent, and its add must neither block nor
    // disturb that batch. LS2 comes too late for it and goes out with the next one, after the
    // reply and another window.
    subscriber->onState = [&, weak = std::weak_ptr<TestSubscriber>(other)](State state) {
        if (state == State::Pending) subscriptions->add(weak.lock());
    };
    subscriptions->add(subscriber);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    ASSERT_TRUE(service->completeHeld(reply()));
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(sids(request(1)), std::set<std::string>{"LS2"});
}

// A subscriber's callbacks may wait for another thread that uses the
// subscriptions: the entities' observers take locks of their own there.
TEST_F(ZSSubscriptionsTest, SubscribersAreToldTheirStatesWithoutTheMutexHeld) {
    struct Case {
        const char* eventType;
        const char* members;
        State told;
    };
    const std::vector<Case> cases = {
        {"subscription_established", R"("replay_status":"completed")", State::Established},
        {"subscription_failed", R"("error":{"status":404,"code":54007,"message":"List not found"})", State::Failed},
    };
    // Joined however the case ends: a probe that waited for the mutex goes on once it is free.
    struct Probes {
        std::vector<std::thread> threads;
        ~Probes() {
            for (std::thread& thread : threads) thread.join();
        }
    };
    subscriptions->onTransportStateChanged(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventType);
        std::vector<State> reached;
        Probes probes;
        // A sid of its own for each case, so that the record left by the first cannot affect the
        // second.
        const std::string sid = std::string("LS") + c.eventType;
        auto subscriber = std::make_shared<TestSubscriber>(sid);
        // Each state starts a thread that calls into the subscriptions and then waits for it. If
        // the caller held the mutex, the thread could not finish, the wait would give up, and the
        // state would be absent from reached. The comparison with Pending and the told state
        // therefore shows that both were told without the lock.
        subscriber->onState = [&](State state) {
            // Shared with the thread, because the callback may return first when its wait gives
            // up, and the thread still counts down afterwards.
            auto done = std::make_shared<testing::Latch>(1);
            probes.threads.emplace_back([this, done] {
                // An unknown sid: the call goes through the subscriptions but leaves their entries
                // as they are.
                subscriptions->remove("LS9");
                done->countDown();
            });
            if (done->wait()) reached.push_back(state);
        };
        const std::size_t sent = service->sentCount();
        subscriptions->add(subscriber);
        executor->advance(kWindow);
        ASSERT_EQ(service->sentCount(), sent + 1);
        const int64_t correlationId = request(sent).at("correlation_id").get<int64_t>();
        ASSERT_TRUE(service->completeHeld(Reply::respond(200, FakeTesselService::subscriptionReply())));
        // Handles the reply without moving the clock, so no deadline passes between the reply and
        // the message.
        executor->runPending();
        push(FakeTesselService::subscriptionMessage(c.eventType, correlationId, {sid}, c.members));
        EXPECT_EQ(reached, (std::vector<State>{State::Pending, c.told}));
        // The callback refers to reached and probes of this pass, so it is taken away before they
        // go out of scope.
        subscriber->onState = nullptr;
    }
}

// Lets its last owner go while the subscriptions read it, and removes its
// subscription when it dies, as the entities do.
class VanishingSubscriber : public TestSubscriber {
public:
    VanishingSubscriber(std::string sid, std::weak_ptr<ZSSubscriptions> subscriptions)
        : TestSubscriber(std::move(sid)), subscriptions_(std::move(subscriptions)) {}
    ~VanishingSubscriber() override {
        // Runs on whichever thread drops the last owner. If that happened while the subscriptions
        // held their mutex, this call back into them would have to wait for it, so they must
        // release their strong pointers after unlocking. The weak pointer covers the case that the
        // subscriptions go first.
        if (auto subscriptions = subscriptions_.lock()) subscriptions->remove(getSid());
    }
    const std::string& getObjectType() const override {
        // The type is read while a batch is collected, so the owner goes exactly then. The hook is
        // moved into a local and runs from there. The object has to outlive the call, which it
        // does only because the reader holds a strong pointer of its own.
        if (auto release = std::move(onRead)) release();
        return TestSubscriber::getObjectType();
    }
    mutable std::function<void()> onRead;

private:
    const std::weak_ptr<ZSSubscriptions> subscriptions_;
};

TEST_F(ZSSubscriptionsTest, AnEntityThatDiesWhileABatchIsCollectedIsCancelledAfterwards) {
    subscriptions->onTransportStateChanged(true);
    for (int i = 0; i < 5; ++i) subscribe("LS" + std::to_string(i));
    auto owner = std::make_shared<VanishingSubscriber>("LSX", subscriptions);
    std::weak_ptr<VanishingSubscriber> watch = owner;
    owner->onRead = [&owner] { owner.reset(); };
    subscriptions->add(owner);
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    EXPECT_TRUE(watch.expired());
    // The five others and LSX, which was alive when it was read and so still belongs to the batch.
    // Its destructor removed it afterwards, which is why a cancel has to follow the request.
    EXPECT_EQ(request(0).at("requests").size(), 6u);
    // The establish reply lets the run go on to cancel it.
    ASSERT_TRUE(service->completeHeld(reply()));
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(request(1).at("action"), "cancel");
    EXPECT_EQ(sids(request(1)), std::set<std::string>{"LSX"});
}

// Runs a hook the first time its sid is read: add reads it with the
// subscriptions' mutex held.
class GatedSubscriber : public TestSubscriber {
public:
    using TestSubscriber::TestSubscriber;
    const std::string& getSid() const override {
        std::function<void()> hook;
        // Swapped out before it runs, which leaves the member empty: later reads of the sid, also
        // those made while the hook is running, return at once.
        hook.swap(onFirstRead);
        if (hook) hook();
        return TestSubscriber::getSid();
    }
    mutable std::function<void()> onFirstRead;
};

TEST_F(ZSSubscriptionsTest, TheTransportComingBackWhileAnAttemptFindsItDownStillEstablishes) {
    // The transport is down: the run's first attempt finds it so and cancels.
    subscribe("LS1");
    auto late = std::make_shared<GatedSubscriber>("LS2");
    subscribers.push_back(late);
    std::thread driver;
    late->onFirstRead = [&] {
        // With the mutex held here, the attempt runs on another thread, gets
        // as far as waiting for the mutex, and the transport comes back meanwhile.
        driver = std::thread([&] { executor->advance(kWindow); });
        EXPECT_TRUE(capture.waitFor("Subscriptions | retrierAttempt"));
        // Called by the thread that is inside add and holds the mutex, while the attempt waits for
        // that mutex on the driver thread. When add returns, the attempt goes on and must act on
        // the transport's new state, not on the one it found at its start.
        subscriptions->onTransportStateChanged(true);
    };
    subscriptions->add(late);
    // The attempt finishes only after add has released the mutex, so the requests are read after
    // the join.
    driver.join();
    ASSERT_EQ(service->sentCount(), 1u);
    EXPECT_EQ(sids(request(0)), (std::set<std::string>{"LS1", "LS2"}));
}

TEST_F(ZSSubscriptionsTest, ASpentBudgetStartsANewRunAfterABackoff) {
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // The reply takes the whole time budget; the retry after it would pass it.
    executor->advance(seconds(15));
    ASSERT_TRUE(service->completeHeld(Reply::fail(ZErrorInfo(0, 1, "socket closed"))));
    executor->runPending();
    const auto failures = subscriptions->failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, error_codes::kTimeout);
    // A new run after the first pause, whose first attempt follows the window.
    executor->advance(kFirstRetry + kWindow - milliseconds(1));
    EXPECT_EQ(service->sentCount(), 1u);
    executor->advance(milliseconds(1));
    // The request left at 100 ms and failed at 15100. The new run starts 4000 ms later and its
    // attempt follows after the window, at 19200. The object needed no new add, as the failed
    // request put it back to not sent.
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(sids(request(1)), std::set<std::string>{"LS1"});
}

TEST_F(ZSSubscriptionsTest, AFailedRenewalIsRetriedAndRenewalGoesOn) {
    service->enqueue(reply(10000, 100, 1));
    service->enqueue(Reply::never());
    service->enqueue(reply(10000, 100, 1));
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    // Covers the first window, the TTL of one second counted from the first reply, and the window
    // of the renewal, so its request leaves at 1200 ms.
    executor->advance(kWindow + seconds(1) + kWindow);
    ASSERT_EQ(service->sentCount(), 2u);
    EXPECT_EQ(request(1).at("reason"), "ttl");
    // The renewal's request fails and its retry would pass the budget.
    executor->advance(seconds(15));
    ASSERT_TRUE(service->completeHeld(Reply::fail(ZErrorInfo(0, 1, "socket closed"))));
    // The failure comes at 16200 ms and ends the run on its time budget. The next run starts after
    // the pause and sends at 20300.
    executor->advance(kFirstRetry + kWindow);
    ASSERT_EQ(service->sentCount(), 3u);
    EXPECT_EQ(sids(request(2)), std::set<std::string>{"LS1"});
    // The reason went out with the failed request and is not repeated. The object itself is, and
    // the TTL of this reply starts the cycle again: renewal at 21300 ms, request at 21400.
    EXPECT_FALSE(request(2).contains("reason"));
    // Its reply arms the renewal again.
    executor->advance(seconds(1) + kWindow);
    ASSERT_EQ(service->sentCount(), 4u);
    EXPECT_EQ(request(3).at("reason"), "ttl");
    EXPECT_EQ(sids(request(3)), std::set<std::string>{"LS1"});
}

TEST_F(ZSSubscriptionsTest, AConfirmedWaitIsDroppedSoReconnectsLeaveNoTimersBehind) {
    service->confirmSubscriptions(FakeTesselService::subscriptionReply(200, 100, 3600));
    subscriptions->onTransportStateChanged(true);
    auto subscriber = subscribe("LS1");
    // Reporting the transport up again requests even a confirmed object anew, so each pass makes
    // one more request. If a confirmed wait were kept, its timer would stay behind in each pass
    // and the count at the end would grow with the passes.
    for (std::size_t i = 0; i < 6; ++i) {
        executor->advance(kWindow);
        ASSERT_EQ(service->sentCount(), i + 1);
        // Confirmed, and past the confirmation wait.
        executor->advance(milliseconds(200));
        // Left out in the last pass, so that no new run is waiting when the timers are counted.
        if (i < 5) subscriptions->onTransportStateChanged(true);
    }
    EXPECT_EQ(subscriber->retryCount(), 0u);
    // The run's timer and the renewal's are all that live on.
    EXPECT_EQ(executor->timerCount(), 2u);
}

TEST_F(ZSSubscriptionsTest, NothingIsSentOrArmedAfterShutdown) {
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    subscriptions->shutdown();
    // The reply in flight arms neither a renewal nor a confirmation wait.
    ASSERT_TRUE(service->completeHeld(reply(100, 100, 1)));
    executor->runPending();
    // The reply has a confirmation wait of 100 ms and a TTL of one second. Before the shutdown it
    // would have armed both.
    EXPECT_EQ(executor->armedWaits(), 0u);
    // Each way in is tried once more: add, remove, resubscribe, a transport change and a message.
    // None may start a run, so the count of requests stays at one past every deadline.
    subscribe("LS2");
    subscriptions->remove("LS1");
    subscriptions->resubscribeAll(2);
    subscriptions->onTransportStateChanged(true);
    push(FakeTesselService::subscriptionMessage("subscription_established", correlationId(0), {"LS1"},
                                                R"("replay_status":"completed")"));
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(service->sentCount(), 1u);
}

TEST_F(ZSSubscriptionsTest, ShutdownStopsTheRunAndItsTimers) {
    service->setDefaultReply(reply(300, 100, 1));
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_EQ(service->sentCount(), 1u);
    // A run waits for its first attempt beside the confirmation wait and the renewal.
    subscribe("LS2");
    EXPECT_EQ(executor->armedWaits(), 3u);
    subscriptions->shutdown();
    // Any of the three waits, had it survived, would lead to a request: the run for LS2, the
    // giving up of LS1 after 300 ms, or the renewal after a second.
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(service->sentCount(), 1u);
}

// The executor stops while the run pauses before a retry, dropping the wait
// unrun: the run still ends, as a run without a timer does.
TEST_F(ZSSubscriptionsTest, ARunWhosePauseTheStoppingExecutorDropsEnds) {
    subscriptions->onTransportStateChanged(true);
    subscribe("LS1");
    executor->advance(kWindow);
    ASSERT_TRUE(service->completeHeld(Reply::fail(ZErrorInfo(0, 1, "socket closed"))));
    executor->runPending();
    ASSERT_EQ(executor->armedWaits(), 1u);
    executor->stop();
    // Waits in real time, up to five seconds, because the manual clock has stopped and the end of
    // the run may be reported on another thread.
    ASSERT_TRUE(subscriptions->failed.wait(seconds(5)));
    const auto failures = subscriptions->failures();
    ASSERT_EQ(failures.size(), 1u);
    // Another code than the kTimeout of a spent budget, so the two ways in which a run ends can be
    // told apart.
    EXPECT_EQ(failures[0].code, error_codes::kSubscriptionFailed);
    EXPECT_EQ(failures[0].message, "Subscription failed: retry wait dropped");
}

TEST(ZSSubscriptionsTimerlessTest, WithoutARetryTimerEachRunEndsInsteadOfSwallowingLaterStarts) {
    // The process-wide executor that runs everything at once has no timers.
    std::shared_ptr<AbstractExecutor> sync = executors::Sync::instance().lock();
    auto service = std::make_shared<FakeTesselService>(sync);
    auto provider = std::make_shared<TestServiceProvider>(sync, std::make_shared<FakeConfiguration>(), service);
    // Built without the fixture and without its clock and jitter arguments, so this test also has
    // to call shutdown itself at the end.
    auto subscriptions = std::make_shared<WatchedSubscriptions>(sync, provider);
    subscriptions->onTransportStateChanged(true);
    auto first = std::make_shared<TestSubscriber>("LS1");
    subscriptions->add(first);
    auto second = std::make_shared<TestSubscriber>("LS2");
    subscriptions->add(second);
    const auto failures = subscriptions->failures();
    // One failure each for the transport coming up and for the two adds. A start made while a run
    // is active does not begin another, so three failures show that each run had ended before the
    // next start. A run left hanging would give fewer.
    ASSERT_EQ(failures.size(), 3u);
    for (const ZErrorInfo& failure : failures) EXPECT_EQ(failure.message, "Subscription failed: no retry timer");
    EXPECT_EQ(service->sentCount(), 0u);
    subscriptions->shutdown();
}

}  // namespace
}  // namespace qrx
