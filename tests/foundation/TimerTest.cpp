/*
 * Arms timers of a four-thread pool and checks how each wait ends: with no error when the expiry
 * passes, or with operation_aborted when it is cancelled, replaced or its timer removed. Handlers
 * run on the pool's workers and write into locals of the test, which reads them only after the
 * latch they count down has opened.
 */
#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/error.hpp>

#include "foundation/ThreadedExecutor.h"
#include "tests/support/Latch.h"

namespace qrx {
namespace {

using qrx::testing::Latch;

class TimerTest : public ::testing::Test {
protected:
    // The pool expects a stop before its destructor runs, and this spares each test the call.
    void TearDown() override { executor_.stop(); }

    std::shared_ptr<Timer> makeTimer() { return executor_.createTimer().lock(); }

    executors::ThreadedExecutor executor_{4, "timer"};
};

TEST_F(TimerTest, AWaitEndsOnAWorkerWhenTheExpiryPasses) {
    auto timer = makeTimer();
    ASSERT_TRUE(timer);
    // Starts as an error, so a success seen below must have been written by the handler.
    boost::system::error_code result = boost::asio::error::fault;
    std::thread::id worker;
    Latch done(1);
    timer->expiresFromNow(std::chrono::milliseconds(1));
    timer->asyncWait([&](const boost::system::error_code& error) {
        result = error;
        worker = std::this_thread::get_id();
        done.countDown();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(result);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST_F(TimerTest, CancelAbortsTheOutstandingWaitOnce) {
    auto timer = makeTimer();
    // cancel gives the number of waits it aborted: none while nothing is armed.
    EXPECT_EQ(timer->cancel(), 0u);
    boost::system::error_code result;
    Latch done(1);
    timer->expiresFromNow(std::chrono::hours(1));
    timer->asyncWait([&](const boost::system::error_code& error) {
        result = error;
        done.countDown();
    });
    EXPECT_EQ(timer->cancel(), 1u);
    // An aborted wait no longer counts, even if its handler has not run yet.
    EXPECT_EQ(timer->cancel(), 0u);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(result, boost::asio::error::operation_aborted);
}

TEST_F(TimerTest, SettingTheExpiryAbortsTheWaitInProgress) {
    auto timer = makeTimer();
    boost::system::error_code first;
    boost::system::error_code second = boost::asio::error::fault;
    Latch done(2);
    timer->expiresFromNow(std::chrono::hours(1));
    timer->asyncWait([&](const boost::system::error_code& error) {
        first = error;
        done.countDown();
    });
    // The new expiry aborts the earlier wait, so both handlers run and the latch needs two counts.
    timer->expiresFromNow(std::chrono::nanoseconds(1000));
    timer->asyncWait([&](const boost::system::error_code& error) {
        second = error;
        done.countDown();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(first, boost::asio::error::operation_aborted);
    EXPECT_FALSE(second);
}

// On a running loop a timer that goes still ends its wait, as aborted.
TEST_F(TimerTest, ATimerRemovedFromARunningPoolAbortsItsWait) {
    std::weak_ptr<Timer> weak = executor_.createTimer();
    boost::system::error_code result;
    Latch done(1);
    {
        // The strong pointer must be gone before removeTimer, or it would keep the timer and its
        // wait alive.
        auto timer = weak.lock();
        timer->expiresFromNow(std::chrono::hours(1));
        timer->asyncWait([&](const boost::system::error_code& error) {
            result = error;
            done.countDown();
        });
    }
    executor_.removeTimer(weak);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(result, boost::asio::error::operation_aborted);
}

TEST_F(TimerTest, HandlersAndOtherThreadsMayArmAndCancelOneTimer) {
    constexpr int kRounds = 2000;
    std::weak_ptr<Timer> weak = executor_.createTimer();
    std::atomic<int> rounds{0};
    Latch done(1);
    // Ignores the error: expired or aborted, each ended wait arms the next, so the chain reaches
    // 2000 rounds however often the other thread cancels.
    std::function<void(const boost::system::error_code&)> rearm = [&](const boost::system::error_code&) {
        if (++rounds == kRounds) {
            done.countDown();
            return;
        }
        if (auto timer = weak.lock()) {
            timer->expiresFromNow(std::chrono::microseconds(10));
            timer->asyncWait(rearm);
        }
    };
    weak.lock()->expiresFromNow(std::chrono::microseconds(10));
    weak.lock()->asyncWait(rearm);
    std::thread canceller([&] {
        while (rounds < kRounds) {
            if (auto timer = weak.lock()) timer->cancel();
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(done.wait());
    // The canceller leaves its loop once rounds reaches kRounds, and must be joined before the
    // locals it uses go away.
    canceller.join();
}

}  // namespace
}  // namespace qrx
