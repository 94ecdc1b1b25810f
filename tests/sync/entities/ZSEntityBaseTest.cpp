/*
 * Drives an entity's action queue from the caller's side and checks which requests go out, in
 * which order the callers' futures resolve and with which error. Most tests run on a manual
 * executor and a service that holds its replies, so a test moves the queue step by step: queue
 * actions, run pending work, answer one request, look at bodies and outcomes. Time passes there
 * through advance(), which makes deadlines exact to the millisecond. The two race tests at the end
 * use a pool of four threads and real time instead, to let deadlines and replies overlap.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/core/ZSRegistry.h"
#include "sync/core/ZSServiceProvider.h"
#include "sync/entities/ZSEntityBase.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/QueueEntity.h"
#include "tests/sync/entities/RecordingActivityExecutor.h"

namespace qrx::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using Result = QueueEntity::Result;

// Keeps adds and removes in one list, so a test can check their order as well as the absence of a
// call. It has no lock: the fixture's tests use it with the manual executor, and the pool tests
// pass an empty weak pointer instead.
class RecordingSubscriptions : public IZSSubscriptions {
public:
    void add(const std::shared_ptr<ZSSubscribable>& subscriber) override {
        calls.push_back("add " + subscriber->getSid());
    }
    void remove(const std::string& sid) override { calls.push_back("remove " + sid); }
    void resubscribeAll(int) override {}
    std::vector<std::string> calls;
};

// The order in which futures were resolved, as "name=tag" or "name!status:code message".
class Outcomes {
public:
    // The callback keeps a raw pointer to this object, so Outcomes must outlive any watched future
    // that can still resolve.
    void watch(const future<Result>& result, const std::string& name) {
        result.then([this, name](const Result& outcome) {
            std::lock_guard<std::mutex> lock(mutex_);
            // A success reads "a=a". A failure joins status, code and message, so a timed-out head
            // reads "head!0:3 Command timeout reached".
            order_.push_back(outcome.success ? name + "=" + outcome.value
                                             : name + "!" + std::to_string(outcome.error.status) + ":" +
                                                   std::to_string(outcome.error.code) + " " + outcome.error.message);
        });
    }
    // Hands out a copy taken under the lock, so a matcher works on a list that later completions
    // cannot change.
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> order_;
};

// These suffixes are appended to a watched name. All three have status 0; the last two also share
// code 2, so the message alone tells "not started" from "destroyed".
const std::string kTimedOut = "!0:3 Command timeout reached";
const std::string kNotStarted = std::string("!0:2 ") + entity_queue::kNotStartedMessage;
const std::string kDestroyed = std::string("!0:2 ") + entity_queue::kEntityDestroyedMessage;

// Makes a new record on each call, so two ttl(5) are equal in value but different objects. Tests
// that compare pointers must keep the record in a variable. A ttl of -1 counts as unset.
std::shared_ptr<ZSObjectMetadata> ttl(int32_t seconds) { return std::make_shared<ZSObjectMetadata>(seconds); }

class ZSEntityBaseTest : public ::testing::Test {
protected:
    // The entity goes first, while outcomes, subscriptions and record still exist, because its
    // destruction fails the waiting callers and may remove its subscription. The executor is
    // stopped after that.
    ~ZSEntityBaseTest() override {
        entity.reset();
        executor->stop();
    }

    // Answers the oldest unanswered request and runs all that follows.
    void answer(int status = 200) {
        // A failed assertion leaves this helper but not the calling test, so the checks after the
        // call still run and may fail as a consequence.
        ASSERT_TRUE(service->completeHeld(Reply::respond(status)));
        executor->runPending();
    }
    // Lists requests as soon as they are sent, answered or not. An action whose body is missing
    // here has therefore not started.
    std::vector<std::string> sentBodies() const {
        std::vector<std::string> bodies;
        for (const auto& sent : service->sent()) bodies.push_back(sent.body);
        return bodies;
    }
    // Takes the expected text from QueueActivity, so the tests compare bodies without spelling out
    // their format.
    static std::string body(const std::string& tag, const std::shared_ptr<ZSObjectMetadata>& metadata = nullptr) {
        return QueueActivity::body(tag, metadata);
    }
    std::vector<ZErrorInfo> observerErrors() {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->observerErrors;
    }

    // Members are destroyed in reverse order, so the capture and the logger, declared first,
    // outlast everything below that might still log.
    LogCapture capture;
    ScopedLogger logger{0};
    // The order of the members from here on matters: each initializer uses objects declared above
    // it, ending with the entity, which needs nearly all of them.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<ZSRegistry> registry = std::make_shared<ZSRegistry>();
    std::shared_ptr<RecordingActivityExecutor> activities = std::make_shared<RecordingActivityExecutor>(
        std::make_shared<ZSServiceProvider>(executor, std::make_shared<FakeConfiguration>(), service), registry);
    std::shared_ptr<RecordingSubscriptions> subscriptions = std::make_shared<RecordingSubscriptions>();
    std::shared_ptr<QueueRecord> record = std::make_shared<QueueRecord>();
    std::shared_ptr<QueueEntity> entity =
        std::make_shared<QueueEntity>(executor, registry, activities, subscriptions, record);
    // Declared last and so destroyed first, which works because the destructor body has already
    // dropped the entity.
    Outcomes outcomes;
};

TEST_F(ZSEntityBaseTest, OnlyTheHeadRunsAndTheNextStartsWhenItCompletes) {
    outcomes.watch(entity->plain("a"), "a");
    outcomes.watch(entity->plain("b"), "b");
    executor->runPending();
    // Both actions are queued, but b has no request until the reply to a arrives.
    EXPECT_THAT(sentBodies(), ElementsAre(body("a")));
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("a"), body("b")));
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("a=a", "b=b"));
    EXPECT_EQ(entity->queueSize(), 0u);
}

// Queues a plain head and two writes. w1 has not started when w2 arrives, so w2 takes its place in
// the queue and takes over its caller.
TEST_F(ZSEntityBaseTest, SelfSupersedingWritesBehindTheHeadAreSentOnce) {
    outcomes.watch(entity->plain("head"), "head");
    outcomes.watch(entity->write("w1", ttl(30)), "first");
    outcomes.watch(entity->write("w2", ttl(-1)), "second");
    executor->runPending();
    // Three calls but two entries: the head, and one write that carries both callers.
    EXPECT_EQ(entity->queueSize(), 2u);
    answer();
    answer();

    // The superseded ttl fills in the newer write's unset one.
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("w2", ttl(30))));
    // One reply resolves both writers with the value w2. The surviving write's own caller comes
    // first, the one it took over second.
    EXPECT_THAT(outcomes.order(), ElementsAre("head=head", "second=w2", "first=w2"));
    // No request is left to answer, which proves that w1 was not sent.
    EXPECT_FALSE(service->completeHeld(Reply::respond(200)));
}

// Each row queues two writes behind a head and checks which metadata object the surviving one
// carries. The comparison is by pointer: in the first row s5 itself must arrive, not a copy with
// ttl 5.
TEST_F(ZSEntityBaseTest, SupersedingMergesTheMetadata) {
    struct Case {
        std::shared_ptr<ZSObjectMetadata> superseded;
        std::shared_ptr<ZSObjectMetadata> added;
        std::shared_ptr<ZSObjectMetadata> expected;  // the object the surviving write carries
        int32_t ttl;
    };
    // The records are named so that the expected column can point to the same objects. Two
    // separate unset records let the end of the test check each one for changes.
    const auto s5 = ttl(5), a7 = ttl(7), aUnset = ttl(-1), s9 = ttl(9), aUnset2 = ttl(-1);
    const std::vector<Case> cases = {
        {s5, aUnset, s5, 5},      // an unset ttl takes the superseded record
        {ttl(5), a7, a7, 7},      // a set ttl stays
        {s9, nullptr, s9, 9},     // no metadata takes the superseded object
        {nullptr, aUnset2, aUnset2, -1},
        {nullptr, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        // All entities here share one record. Clearing it makes index 0 the head and index 1 the
        // surviving write of this row.
        record->started.clear();
        auto fresh = std::make_shared<QueueEntity>(executor, registry, activities, subscriptions, record);
        fresh->plain("head");
        fresh->write("old", c.superseded);
        fresh->write("new", c.added);
        executor->runPending();
        answer();
        ASSERT_EQ(record->started.size(), 2u);
        EXPECT_EQ(record->started[1], c.expected);
        // With no metadata on either side there is no object to read, so the 0 in the last row is
        // not compared.
        if (c.expected) {
            EXPECT_EQ(record->started[1]->ttl, c.ttl);
        }
        // Completes the surviving write too. Otherwise its request would stay the oldest one held,
        // and the next row's first answer would go to it instead of the new head.
        answer();
    }
    // The callers' records are never written: one may be reused for the next write.
    EXPECT_EQ(aUnset->ttl, -1);
    EXPECT_EQ(aUnset2->ttl, -1);
}

TEST_F(ZSEntityBaseTest, AWriteLikeTheRunningOneIsNotSuperseded) {
    outcomes.watch(entity->write("w", ttl(10)), "first");
    // Starts the first write before the second is queued. Replacement is for waiting actions; a
    // request that is already out keeps its own caller and result, even when tag and ttl are the
    // same.
    executor->runPending();
    outcomes.watch(entity->write("w", ttl(10)), "second");
    executor->runPending();
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("first=w"));
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("w", ttl(10)), body("w", ttl(10))));
    EXPECT_THAT(outcomes.order(), ElementsAre("first=w", "second=w"));
}

TEST_F(ZSEntityBaseTest, WithoutATimeoutNoDeadlineIsArmed) {
    entity->plain("a");
    entity->plain("b");
    executor->runPending();
    // Neither the running a nor the waiting b arms a wait, since setActionTimeout was not called.
    EXPECT_EQ(executor->armedWaits(), 0u);
}

TEST_F(ZSEntityBaseTest, ADeadlineOnAQueuedActionFailsOnlyItsCallers) {
    outcomes.watch(entity->plain("head"), "head");
    executor->runPending();
    // Set after the head was queued, so the head has no deadline. The next action falls due at
    // 1000 ms and the one queued at 400 ms falls due at 1400 ms.
    entity->setActionTimeout(milliseconds(1000));
    outcomes.watch(entity->write("reported", nullptr), "reported");
    executor->advance(milliseconds(400));
    outcomes.watch(entity->plain("later"), "later");
    // The deadline counts from the moment each action is queued.
    EXPECT_EQ(executor->armedWaits(), 2u);

    // 400 + 600 reaches 1000 ms, when "reported" is due but "later" still has 400 ms left.
    executor->advance(milliseconds(600));
    EXPECT_THAT(outcomes.order(), ElementsAre("reported" + kTimedOut));
    ASSERT_EQ(observerErrors().size(), 1u);
    EXPECT_EQ(observerErrors()[0].code, 3);
    // The expired action was still waiting and had no activity, so there is nothing to cancel. The
    // head and "later" stay in the queue.
    EXPECT_EQ(service->cancelCount(), 0u);
    EXPECT_EQ(entity->queueSize(), 2u);

    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("reported" + kTimedOut, "head=head"));
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("later")));
    capture.sync();
    EXPECT_TRUE(capture.contains("Tessel ZSEntityBase | onActionTimeout: 0"));
}

TEST_F(ZSEntityBaseTest, ADeadlineOnTheHeadCancelsItsActivityAndStartsTheNext) {
    entity->setActionTimeout(milliseconds(1000));
    // The third argument turns off error reporting to observers, which a write otherwise does, as
    // the previous test shows.
    outcomes.watch(entity->write("head", nullptr, false), "head");
    executor->advance(milliseconds(500));
    outcomes.watch(entity->plain("next"), "next");
    // Kept because the activity is needed after its action has left the queue. The start has
    // already run by 500 ms; at(0) would throw if it had not.
    const auto headActivity = activities->executed().at(0);

    // Reaches 1000 ms: the head is due, while "next", queued at 500 ms, has until 1500 ms and is
    // sent at once.
    executor->advance(milliseconds(500));
    EXPECT_THAT(outcomes.order(), ElementsAre("head" + kTimedOut));
    EXPECT_THAT(observerErrors(), IsEmpty()) << "the head does not report errors";
    EXPECT_EQ(headActivity->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_EQ(service->cancelCount(), 1u);
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("next")));

    // Late results of the cancelled activity find nothing to resolve.
    entity->onDone(headActivity->getId(), "late");
    // The oldest held request still belongs to the cancelled head, so this reply goes to it. The
    // answer() below then reaches "next".
    ASSERT_TRUE(service->completeHeld(Reply::respond(200)));
    executor->runPending();
    EXPECT_THAT(outcomes.order(), ElementsAre("head" + kTimedOut));
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("head" + kTimedOut, "next=next"));
}

// The reply to "retry" makes the entity put two rebuilt actions, "read" and "again", in its place,
// ahead of "queued", which was already waiting.
TEST_F(ZSEntityBaseTest, ReplacedActionsLeadTheQueueWithFreshDeadlines) {
    entity->setActionTimeout(milliseconds(1000));
    entity->rebuildTag = "retry";
    entity->rebuild = [](QueueEntity& self, const std::shared_ptr<QueueEntity::Action>& replaced) {
        QueueEntity::ActionReplaceHelper helper;
        helper.add(self.rebuilt("read", {}));
        // The waiters move to "again", so the original caller gets that action's value. "read" has
        // no waiters and resolves nobody.
        helper.add(self.rebuilt("again", std::move(QueueEntity::waitersOf(*replaced))));
        return helper;
    };
    outcomes.watch(entity->plain("retry"), "retry");
    executor->advance(milliseconds(900));
    outcomes.watch(entity->plain("queued"), "queued");
    answer();  // the first attempt is replaced at 900 ms

    // The replaced action's deadline is gone; each rebuilt one has its own.
    EXPECT_EQ(executor->armedWaits(), 3u);
    // "queued" was added at 900 ms and both rebuilt actions were made at 900 ms, so all three
    // waits end at 1900 ms.
    EXPECT_EQ(executor->nextDeadline(), ManualExecutor::kStartTime + milliseconds(1900));
    // Moves to 1500 ms, past the 1000 ms at which the replaced action would have expired.
    executor->advance(milliseconds(600));
    EXPECT_THAT(outcomes.order(), IsEmpty());
    answer();
    answer();
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("retry"), body("read"), body("again"), body("queued")));
    EXPECT_THAT(outcomes.order(), ElementsAre("retry=again", "queued=queued"));
}

TEST_F(ZSEntityBaseTest, AnActionQueuedFromACompletionWaitsBehind) {
    future<Result> head = entity->plain("head");
    outcomes.watch(entity->plain("behind"), "behind");
    // Attached before the head runs, so "again" is queued while the head's reply is being handled
    // and "behind" is already waiting.
    head.then([this](const Result&) { outcomes.watch(entity->plain("again"), "again"); });
    executor->runPending();
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("behind")));
    // "behind" now runs and "again" waits after it.
    EXPECT_EQ(entity->queueSize(), 2u);
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("behind"), body("again")));
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("behind=behind", "again=again"));
}

// Here no other action waits when the completion queues a new one. Both the new call and the end
// of the old action could start it, so the count of executed activities must be two, not three.
TEST_F(ZSEntityBaseTest, AnActionQueuedFromTheLastCompletionStartsOnce) {
    future<Result> head = entity->plain("head");
    head.then([this](const Result&) { outcomes.watch(entity->plain("again"), "again"); });
    executor->runPending();
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("again")));
    EXPECT_EQ(activities->executed().size(), 2u);
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("again=again"));
}

TEST_F(ZSEntityBaseTest, AThrowingCompletionDoesNotStopTheQueue) {
    entity->throwing.insert("broken");
    entity->plain("broken");
    outcomes.watch(entity->plain("next"), "next");
    executor->runPending();
    answer();
    // Can succeed only if "next" was sent although the completion before it threw. The log check
    // below shows that the exception was caught and logged.
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("next=next"));
    capture.sync();
    EXPECT_TRUE(capture.contains("completion failed: completion broke"));
}

// Two refused actions sit between two normal ones. A single reply to the head must fail both in
// order and go on to start "after".
TEST_F(ZSEntityBaseTest, ActionsThatGetNoActivityFailInQueueOrder) {
    entity->refused = {"x1", "x2"};
    outcomes.watch(entity->plain("head"), "head");
    outcomes.watch(entity->plain("x1"), "x1");
    outcomes.watch(entity->write("x2", nullptr), "x2");
    outcomes.watch(entity->plain("after"), "after");
    executor->runPending();
    answer();
    EXPECT_THAT(outcomes.order(), ElementsAre("head=head", "x1" + kNotStarted, "x2" + kNotStarted));
    answer();
    EXPECT_THAT(sentBodies(), ElementsAre(body("head"), body("after")));
    // x2 is a write that would report a timeout to observers, but an action that could not start
    // is reported to its caller alone.
    EXPECT_THAT(observerErrors(), IsEmpty());
}

TEST_F(ZSEntityBaseTest, AnEntityGoneFailsEveryQueuedCallerInOrder) {
    entity->setSid("ET9");
    // Registering makes this entity the holder of its sid, which is why its destruction removes
    // the subscription.
    ASSERT_EQ(registry->registerEntity(entity), entity);
    entity->setActionTimeout(milliseconds(1000));
    outcomes.watch(entity->plain("running"), "running");
    outcomes.watch(entity->plain("q1"), "q1");
    outcomes.watch(entity->write("q2", nullptr), "q2");
    executor->runPending();

    entity.reset();
    // The failures arrive during the reset itself, with no executor run in between: the running
    // action first, then the waiting ones.
    EXPECT_THAT(outcomes.order(), ElementsAre("running" + kDestroyed, "q1" + kDestroyed, "q2" + kDestroyed));
    EXPECT_THAT(observerErrors(), IsEmpty());
    EXPECT_THAT(subscriptions->calls, ElementsAre("remove ET9"));
    // Nothing the entity left behind fires later.
    executor->advance(milliseconds(5000));
    // The reply to "running" comes after the entity is gone and must not resolve its caller a
    // second time.
    ASSERT_TRUE(service->completeHeld(Reply::respond(200)));
    executor->runPending();
    EXPECT_EQ(outcomes.order().size(), 3u);
}

TEST_F(ZSEntityBaseTest, SubscribesItselfAndDefersToANewerRegistration) {
    entity->setSid("ET9");
    entity->addSubscription();
    EXPECT_THAT(subscriptions->calls, ElementsAre("add ET9"));
    // Another entity holds the sid now: this one must leave the subscription alone.
    auto newer = std::make_shared<QueueEntity>(executor, registry, activities, subscriptions, record);
    newer->setSid("ET9");
    registry->registerEntity(newer);
    // The registry now names the newer entity for ET9. A removal by the old one would cut off the
    // subscription that the newer one relies on, so the list must stay as it was.
    entity.reset();
    EXPECT_THAT(subscriptions->calls, ElementsAre("add ET9"));
}

// Deadlines and replies falling due together on a pool: each caller hears
// exactly once, and a deadline that cancels an activity whose reply is being
// parsed does not deadlock with it.
TEST(ZSEntityBaseRaceTest, DeadlinesRacingRepliesResolveEachCallerOnce) {
    auto pool = std::make_shared<RecordingExecutor>(4);
    auto service = std::make_shared<FakeTesselService>(pool);
    service->setDefaultReply(Reply::respond(200).after(milliseconds(2)));
    auto registry = std::make_shared<ZSRegistry>();
    auto activities = std::make_shared<RecordingActivityExecutor>(
        std::make_shared<ZSServiceProvider>(pool, std::make_shared<FakeConfiguration>(), service), registry);
    auto entity = std::make_shared<QueueEntity>(pool, registry, activities, std::weak_ptr<IZSSubscriptions>(),
                                                std::make_shared<QueueRecord>());
    // Each action is the head from the moment it is queued, its deadline and
    // its reply falling due about together.
    entity->setActionTimeout(milliseconds(2));
    constexpr int kActions = 200;
    int succeeded = 0;
    for (int i = 0; i < kActions; ++i) {
        const std::string tag = "a" + std::to_string(i);
        ResultWaiter<Result> waiter(entity->plain(tag));
        // Waits for each result before queuing the next action, so 200 separate races take place.
        // An empty optional means that no result came.
        const optional<Result> result = waiter.wait();
        ASSERT_TRUE(result) << i;
        if (result->success) {
            EXPECT_EQ(result->value, tag);
            ++succeeded;
        } else {
            // Losing the race to the deadline is the one failure accepted here.
            EXPECT_EQ(result->error.code, 3) << result->error.message;
        }
        EXPECT_EQ(waiter.deliveries(), 1);
    }
    // How many replies win depends on timing, so the number is recorded but not asserted.
    RecordProperty("succeeded", succeeded);
    entity.reset();
    pool->stop();
}

// The reply is being parsed (the activity's mutex held) when the deadline
// takes the queue: the deadline must not wait for the activity while the
// reply waits for the queue.
TEST(ZSEntityBaseRaceTest, ADeadlineDuringTheReplyOfItsActivityDoesNotDeadlock) {
    auto pool = std::make_shared<RecordingExecutor>(4);
    auto service = std::make_shared<FakeTesselService>(pool);
    service->setDefaultReply(Reply::respond(200));
    auto registry = std::make_shared<ZSRegistry>();
    auto activities = std::make_shared<RecordingActivityExecutor>(
        std::make_shared<ZSServiceProvider>(pool, std::make_shared<FakeConfiguration>(), service), registry);
    auto entity = std::make_shared<QueueEntity>(pool, registry, activities, std::weak_ptr<IZSSubscriptions>(),
                                                std::make_shared<QueueRecord>());
    // The reply waits, its activity's mutex held, until the deadline has
    // failed the caller; the deadline must get that far without the activity.
    std::atomic<bool> overlapped{false};
    // Atomic because the hook reads it on a pool thread, possibly before the waiter below exists.
    // Until then it is null and the hook keeps spinning.
    std::atomic<ResultWaiter<Result>*> watched{nullptr};
    Latch replied(1);
    entity->beforeCompletion = [&overlapped, &watched, &replied] {
        // Limits the spin to five seconds, so a deadlock shows up as a failed check instead of a
        // hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!overlapped && std::chrono::steady_clock::now() < giveUp) {
            ResultWaiter<Result>* waiter = watched.load();
            // Becomes true once the caller has its result while this reply is still held back,
            // which is the overlap the test needs.
            overlapped = waiter && waiter->arrived();
            std::this_thread::yield();
        }
        replied.countDown();
    };
    // The reply is due at once and the deadline after 200 ms, so the reply normally reaches the
    // hook first.
    entity->setActionTimeout(milliseconds(200));
    ResultWaiter<Result> waiter(entity->plain("slow"));
    watched = &waiter;
    // Ten seconds is longer than the hook's five, so the hook gives up before this wait does.
    const optional<Result> result = waiter.wait(std::chrono::seconds(10));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error.code, 3);
    // Also keeps the locals that the hook captured by reference alive until it has finished with
    // them.
    ASSERT_TRUE(replied.wait()) << "the reply came after the deadline; nothing overlapped";
    EXPECT_TRUE(overlapped);
    entity.reset();
    pool->stop();
}

}  // namespace
}  // namespace qrx::testing
