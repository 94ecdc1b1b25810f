#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "sync/core/ZSActivityScheduler.h"
#include "sync/core/ZSServiceProvider.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/sync/core/TestActivity.h"

namespace qrx {
namespace {

using testing::FakeConfiguration;
using testing::FakeTesselService;
using testing::TestActivity;
using Reply = FakeTesselService::Reply;
using Activities = std::vector<std::shared_ptr<TestActivity>>;

class ZSActivitySchedulerTest : public ::testing::Test {
protected:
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
    template <typename Predicate>
    static bool eventually(Predicate predicate) {
        for (int i = 0; i < 10000 && !predicate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return predicate();
    }
    // Waits until the scheduler has no activity left running.
    bool waitIdle() {
        return eventually([this] { return scheduler->runningCount() == 0; });
    }

    int ids = 0;
    std::shared_ptr<testing::RecordingExecutor> executor = std::make_shared<testing::RecordingExecutor>(8);
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<ZSActivityScheduler> scheduler = std::make_shared<ZSActivityScheduler>(
        std::make_shared<ZSServiceProvider>(executor, std::make_shared<FakeConfiguration>(), service));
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
    ASSERT_TRUE(service->waitForSent(ZSActivityScheduler::kMaxRunning));

    // One request is answered; its activity finishes and the first waiting one starts.
    ASSERT_TRUE(service->completeHeld(Reply::respond(201, "{}")));
    ASSERT_TRUE(eventually([&] { return waiting[0]->isStarted(); }));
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
    ASSERT_TRUE(service->waitForSent(5));
    EXPECT_EQ(scheduler->shutdown(0), 1);
    for (const auto& activity : running) EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_EQ(service->cancelCount(), 5u);
    EXPECT_EQ(scheduler->runningCount(), 0);
}

TEST_F(ZSActivitySchedulerTest, ShutdownReturnsZeroWhenAllFinishInTime) {
    service->setDefaultReply(Reply::respond(201, "{}").after(std::chrono::milliseconds(30)));
    Activities running = schedule(20);
    EXPECT_EQ(scheduler->shutdown(10000), 0);
    for (const auto& activity : running) EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
}

TEST_F(ZSActivitySchedulerTest, ShutdownCancelsWhatOutlivesTheWait) {
    service->enqueue(Reply::respond(201, "{}"));
    Activities running = schedule(2);  // the one that sends second never gets its reply
    ASSERT_TRUE(eventually([&] { return running[0]->isFinished() || running[1]->isFinished(); }));
    EXPECT_EQ(scheduler->shutdown(100), 1);
    const int first = running[0]->getState() == ZSCoreDataActivity::kSucceeded ? 0 : 1;
    EXPECT_EQ(running[first]->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(running[1 - first]->getState(), ZSCoreDataActivity::kCancelled);
}

TEST_F(ZSActivitySchedulerTest, ShutdownLeavesWaitingActivitiesUnstartedAndTheSchedulerUsable) {
    Activities running = schedule(ZSActivityScheduler::kMaxRunning);
    Activities waiting = schedule(2);
    EXPECT_EQ(scheduler->shutdown(20), 1);
    EXPECT_EQ(waiting[0]->getState(), ZSCoreDataActivity::kNew);
    EXPECT_EQ(waiting[1]->getState(), ZSCoreDataActivity::kNew);
    EXPECT_EQ(running[0]->getState(), ZSCoreDataActivity::kCancelled);

    service->setDefaultReply(Reply::respond(201, "{}"));
    Activities later = schedule(1);
    EXPECT_TRUE(later[0]->isStarted());
    ASSERT_TRUE(later[0]->successes.waitFor(1));
    EXPECT_TRUE(waitIdle());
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
    ASSERT_TRUE(activity->errorCount.waitFor(1));
    EXPECT_TRUE(waitIdle());
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    EXPECT_EQ(activity->errors()[0].code, 1401);
    EXPECT_TRUE(service->sent().empty());
}

TEST_F(ZSActivitySchedulerTest, DestructionCancelsTheUnfinished) {
    Activities running = schedule(3);
    ASSERT_TRUE(service->waitForSent(3));
    // A worker still inside a send may hold the scheduler a little longer.
    scheduler.reset();
    EXPECT_TRUE(eventually([&] {
        for (const auto& activity : running) {
            if (activity->getState() != ZSCoreDataActivity::kCancelled) return false;
        }
        return true;
    }));
}

// Activities finish on many workers at once, each holding its own mutex while
// it reports; schedules and a shutdown run meanwhile. Under ThreadSanitizer
// this checks the lock order activity, then scheduler.
TEST_F(ZSActivitySchedulerTest, ManyActivitiesFinishingAtOnce) {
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

TEST_F(ZSActivitySchedulerTest, ShutdownWhileActivitiesFinish) {
    service->setDefaultReply(Reply::respond(201, "{}").after(std::chrono::milliseconds(5)));
    Activities running = schedule(300);
    std::thread scheduling([&] { schedule(100); });
    scheduler->shutdown(10000);
    scheduling.join();
    EXPECT_TRUE(waitIdle());
}

}  // namespace
}  // namespace qrx
