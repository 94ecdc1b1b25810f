#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "sync/core/ZSActivityScheduler.h"
#include "sync/core/ZSServiceProvider.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/sync/core/TestActivity.h"

namespace qrx {
namespace {

using testing::FakeConfiguration;
using testing::FakeTesselService;
using testing::ManualExecutor;
using testing::TestActivity;
using Reply = FakeTesselService::Reply;
using Activities = std::vector<std::shared_ptr<TestActivity>>;

// The activities' sends, replies and pauses run when the test runs the manual
// executor, so every state is settled when a call returns.
template <typename Executor>
class SchedulerFixture : public ::testing::Test {
protected:
    void TearDown() override { executor->stop(); }
    Activities schedule(int count) {
        Activities made;
        for (int i = 0; i < count; ++i) {
            made.push_back(std::make_shared<TestActivity>(scheduler, executor, ++ids));
            scheduler->schedule(made.back());
        }
        return made;
    }
    static int started(const Activities& activities) {
        int count = 0;
        for (const auto& activity : activities) count += activity->isStarted() ? 1 : 0;
        return count;
    }

    int ids = 0;
    std::shared_ptr<Executor> executor = makeExecutor();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<ZSActivityScheduler> scheduler = std::make_shared<ZSActivityScheduler>(
        std::make_shared<ZSServiceProvider>(executor, std::make_shared<FakeConfiguration>(), service));

private:
    static std::shared_ptr<Executor> makeExecutor() {
        if constexpr (std::is_same_v<Executor, ManualExecutor>) {
            return std::make_shared<ManualExecutor>();
        } else {
            return std::make_shared<Executor>(8);
        }
    }
};

using ZSActivitySchedulerTest = SchedulerFixture<ManualExecutor>;

// Activities that finish on the workers of a pool, concurrently with the
// scheduler's callers. Workers may hold the last reference to an activity;
// the pool stops in TearDown so it is never released on one of its own threads.
class ZSActivitySchedulerPoolTest : public SchedulerFixture<testing::RecordingExecutor> {
protected:
    // Nothing tells the end of every activity, so the count is polled.
    bool waitIdle() {
        for (int i = 0; i < 10000 && scheduler->runningCount() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return scheduler->runningCount() == 0;
    }
};

TEST_F(ZSActivitySchedulerTest, ForwardsTheServiceProvider) {
    EXPECT_EQ(scheduler->getExecutor().lock(), executor);
    EXPECT_EQ(scheduler->getTransport().lock(), service);
    EXPECT_NE(scheduler->getConfiguration(), nullptr);
}

TEST_F(ZSActivitySchedulerTest, AtMostAThousandRunAndTheRestStartInOrder) {
    Activities running = schedule(ZSActivityScheduler::kMaxRunning);
    Activities waiting = schedule(3);
    EXPECT_EQ(started(running), ZSActivityScheduler::kMaxRunning);
    EXPECT_EQ(started(waiting), 0);
    EXPECT_EQ(scheduler->runningCount(), ZSActivityScheduler::kMaxRunning);
    executor->runPending();
    ASSERT_EQ(service->sentCount(), static_cast<std::size_t>(ZSActivityScheduler::kMaxRunning));

    // One request is answered; its activity finishes and the first waiting one starts.
    ASSERT_TRUE(service->completeHeld(Reply::respond(201, "{}")));
    executor->runPending();
    ASSERT_TRUE(waiting[0]->isStarted());
    int succeeded = 0;
    for (const auto& activity : running) succeeded += activity->getState() == ZSCoreDataActivity::kSucceeded ? 1 : 0;
    EXPECT_EQ(succeeded, 1);
    EXPECT_FALSE(waiting[1]->isStarted());
    EXPECT_FALSE(waiting[2]->isStarted());
    EXPECT_EQ(scheduler->runningCount(), ZSActivityScheduler::kMaxRunning);

    // Two found finished by one report lower the count by two and start two more.
    int cancelled = 0;
    for (const auto& activity : running) {
        if (cancelled < 2 && !activity->isFinished()) cancelled += activity->cancelInFlight() ? 1 : 0;
    }
    ASSERT_EQ(cancelled, 2);
    scheduler->onActivityFinished();
    EXPECT_TRUE(waiting[1]->isStarted());
    EXPECT_TRUE(waiting[2]->isStarted());
    EXPECT_EQ(scheduler->runningCount(), ZSActivityScheduler::kMaxRunning);
    scheduler->shutdown(0);
}

TEST_F(ZSActivitySchedulerTest, ShutdownWithoutActivitiesReturnsZero) {
    EXPECT_EQ(scheduler->shutdown(0), 0);
    EXPECT_EQ(scheduler->shutdown(50), 0);
}

TEST_F(ZSActivitySchedulerTest, ShutdownAtOnceCancelsTheRunning) {
    Activities running = schedule(5);
    executor->runPending();
    ASSERT_EQ(service->sentCount(), 5u);
    EXPECT_EQ(scheduler->shutdown(0), 1);
    for (const auto& activity : running) {
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
        // Told once, so that whoever waits on the activity is answered.
        ASSERT_EQ(activity->errors().size(), 1u);
        EXPECT_EQ(activity->errors()[0].code, 1403);
    }
    EXPECT_EQ(service->cancelCount(), 5u);
    EXPECT_EQ(scheduler->runningCount(), 0);
}

TEST_F(ZSActivitySchedulerPoolTest, ShutdownReturnsZeroWhenAllFinishInTime) {
    service->setDefaultReply(Reply::respond(201, "{}").after(std::chrono::milliseconds(30)));
    Activities running = schedule(20);
    EXPECT_EQ(scheduler->shutdown(10000), 0);
    for (const auto& activity : running) EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
}

TEST_F(ZSActivitySchedulerTest, ShutdownCancelsWhatOutlivesTheWait) {
    service->enqueue(Reply::respond(201, "{}"));
    Activities running = schedule(2);  // the one that sends second never gets its reply
    executor->runPending();
    ASSERT_TRUE(running[0]->isFinished());
    EXPECT_EQ(scheduler->shutdown(100), 1);
    EXPECT_EQ(running[0]->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_TRUE(running[0]->errors().empty());
    EXPECT_EQ(running[1]->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_EQ(running[1]->errors().size(), 1u);
}

TEST_F(ZSActivitySchedulerTest, ShutdownAbandonsWaitingActivitiesUnsentAndTheSchedulerStaysUsable) {
    Activities running = schedule(ZSActivityScheduler::kMaxRunning);
    Activities waiting = schedule(2);
    EXPECT_EQ(scheduler->shutdown(20), 1);
    // The running ones had their first attempt still ahead of them.
    executor->runPending();
    EXPECT_EQ(service->sentCount(), 0u);
    for (const auto& activity : waiting) {
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
        ASSERT_EQ(activity->errors().size(), 1u);
        EXPECT_EQ(activity->errors()[0].code, 1403);
    }
    EXPECT_EQ(running[0]->getState(), ZSCoreDataActivity::kCancelled);

    service->setDefaultReply(Reply::respond(201, "{}"));
    Activities later = schedule(1);
    EXPECT_TRUE(later[0]->isStarted());
    executor->runPending();
    EXPECT_EQ(later[0]->successes.count(), 1);
    EXPECT_EQ(scheduler->runningCount(), 0);
}

// The clock jumps while the run starts, so its budget is spent before the
// first attempt: the failure must not report back into the scheduler that is
// starting it.
TEST_F(ZSActivitySchedulerTest, BudgetSpentAtStartIsReportedAfterTheStart) {
    auto configuration = std::make_shared<FakeConfiguration>();
    configuration->set("QRXTesselMaxRetryPeriodMs", "1");
    scheduler =
        std::make_shared<ZSActivityScheduler>(std::make_shared<ZSServiceProvider>(executor, configuration, service));
    auto activity = std::make_shared<TestActivity>(scheduler, executor, 1);
    std::atomic<int64_t> ticks{0};
    activity->clock = [&ticks] { return std::chrono::milliseconds(1000 + 10 * ticks.fetch_add(1)); };
    scheduler->schedule(activity);
    // Not yet: the report waits for the executor's next turn.
    EXPECT_EQ(activity->errorCount.count(), 0);
    executor->runPending();
    EXPECT_EQ(activity->errorCount.count(), 1);
    EXPECT_EQ(scheduler->runningCount(), 0);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    EXPECT_EQ(activity->errors()[0].code, 1401);
    EXPECT_TRUE(service->sent().empty());
}

TEST_F(ZSActivitySchedulerTest, DestructionCancelsTheUnfinished) {
    Activities running = schedule(3);
    executor->runPending();
    ASSERT_EQ(service->sentCount(), 3u);
    scheduler.reset();
    for (const auto& activity : running) EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
}

// Activities finish on many workers at once, each holding its own mutex while
// it reports; schedules and a shutdown run meanwhile. Under ThreadSanitizer
// this checks the lock order activity, then scheduler.
TEST_F(ZSActivitySchedulerPoolTest, ManyActivitiesFinishingAtOnce) {
    service->setDefaultReply(Reply::respond(201, "{}"));
    service->enqueue(Reply::respond(404, "{}"));
    service->enqueue(Reply::respond(503, "", {{"Retry-After", "1"}}));
    constexpr int kThreads = 4;
    constexpr int kPerThread = 150;
    std::vector<Activities> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                made[t].push_back(std::make_shared<TestActivity>(scheduler, executor, t * kPerThread + i + 1));
                scheduler->schedule(made[t].back());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(waitIdle());
    int finished = 0;
    for (const Activities& activities : made) {
        for (const auto& activity : activities) finished += activity->isFinished() ? 1 : 0;
    }
    EXPECT_EQ(finished, kThreads * kPerThread);
    EXPECT_EQ(scheduler->shutdown(1000), 0);
}

TEST_F(ZSActivitySchedulerPoolTest, ShutdownWhileActivitiesFinish) {
    service->setDefaultReply(Reply::respond(201, "{}").after(std::chrono::milliseconds(5)));
    Activities running = schedule(300);
    std::thread scheduling([&] { schedule(100); });
    scheduler->shutdown(10000);
    scheduling.join();
    EXPECT_TRUE(waitIdle());
}

}  // namespace
}  // namespace qrx
