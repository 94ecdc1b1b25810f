/*
 * Checks a periodic timer against an executor whose clock moves only when a test advances it, so
 * ticks fall at exact times and nothing sleeps. Besides counting ticks, the tests read the
 * executor's armed waits and timers, because a stopped timer could otherwise leave a wait behind
 * unnoticed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "messaging/client/PeriodicTimer.h"
#include "tests/support/ManualExecutor.h"

namespace qrx {
namespace {

using namespace std::chrono_literals;
using testing::ManualExecutor;

TEST(PeriodicTimerTest, TicksOncePerPeriodUntilStopped) {
    auto executor = std::make_shared<ManualExecutor>();
    auto timer = std::make_shared<PeriodicTimer>(executor);
    int ticks = 0;
    timer->start([&] { ++ticks; }, 1s);
    executor->advance(999ms);
    EXPECT_EQ(ticks, 0);
    executor->advance(1ms);
    EXPECT_EQ(ticks, 1);
    // One advance may span several periods: the first tick came at 1 s, and those due at 2, 3 and
    // 4 s bring the count to 4.
    executor->advance(3s);
    EXPECT_EQ(ticks, 4);
    timer->stop();
    EXPECT_FALSE(timer->running());
    executor->advance(5s);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(executor->armedWaits(), 0u);
}

TEST(PeriodicTimerTest, AHandlerThatStopsTheTimerIsTheLastTick) {
    auto executor = std::make_shared<ManualExecutor>();
    auto timer = std::make_shared<PeriodicTimer>(executor);
    int ticks = 0;
    timer->start(
        [&] {
            if (++ticks == 2) timer->stop();
        },
        1s);
    executor->advance(10s);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(executor->armedWaits(), 0u);
}

TEST(PeriodicTimerTest, ARestartKeepsOneWait) {
    auto executor = std::make_shared<ManualExecutor>();
    auto timer = std::make_shared<PeriodicTimer>(executor);
    int first = 0;
    int second = 0;
    timer->start([&] { ++first; }, 1s);
    executor->advance(500ms);
    timer->stop();
    timer->start([&] { ++second; }, 2s);
    // The second start happens at 0.5 s, so its ticks fall at 2.5 s and 4.5 s, exactly where this
    // advance ends. The wait still armed is for the tick after that.
    executor->advance(4s);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(executor->armedWaits(), 1u);
}

TEST(PeriodicTimerTest, DestructionCancelsAndHandsTheTimerBack) {
    auto executor = std::make_shared<ManualExecutor>();
    int ticks = 0;
    {
        auto timer = std::make_shared<PeriodicTimer>(executor);
        EXPECT_EQ(executor->timerCount(), 1u);
        timer->start([&] { ++ticks; }, 1s);
    }
    EXPECT_EQ(executor->timerCount(), 0u);
    executor->advance(3s);
    EXPECT_EQ(ticks, 0);
}

TEST(PeriodicTimerTest, WithoutAnExecutorNothingRuns) {
    std::weak_ptr<AbstractExecutor> gone;
    auto timer = std::make_shared<PeriodicTimer>(gone);
    timer->start([] { FAIL() << "ticked"; }, 1s);
    timer->stop();
}

}  // namespace
}  // namespace qrx
