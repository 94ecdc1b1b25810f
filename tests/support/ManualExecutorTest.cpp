/*
 * Drives an executor with a hand-moved clock through short scenarios and compares the exact order
 * and time at which its functions and timer handlers ran. The fixture owns the executor and a list
 * of strings; arm() sets a timer whose handler calls record(), which appends a name, an abort mark
 * and the clock reading to that list. A scenario first posts work or arms waits, then drives the
 * executor, and last matches the list, since nothing is run at the moment of queueing. Times are
 * written relative to the start time, so "early @10" means ten milliseconds after the clock began.
 */
#include "tests/support/ManualExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qrx::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ManualExecutorTest : public ::testing::Test {
protected:
    // The executor hands out a weak pointer; locking it here lets a test hold the timer for as
    // long as its local variable lives. EXPECT is used because gtest's ASSERT macros cannot appear
    // in a function that returns a value.
    std::shared_ptr<Timer> timer() {
        std::shared_ptr<Timer> made = executor_.createTimer().lock();
        EXPECT_TRUE(made);
        return made;
    }

    // Arms the timer; its expiry records the name, the time it saw and whether it was aborted.
    void arm(const std::shared_ptr<Timer>& target, milliseconds delay, std::string name) {
        // The expiry has to be set before the wait starts. On a timer with a wait outstanding this
        // call aborts that wait, which the re-arm test relies on.
        target->expiresFromNow(delay);
        target->asyncWait([this, name = std::move(name)](const boost::system::error_code& error) {
            record(name, error);
        });
    }

    // The error defaults to success, so plain posted functions can record themselves too. With the
    // clock at start + 10 ms, "early" becomes "early @10"; an aborted wait gives "cancelled
    // aborted @0".
    void record(const std::string& name, const boost::system::error_code& error = {}) {
        events_.push_back(name + (error == boost::asio::error::operation_aborted ? " aborted" : "") + " @" +
                          std::to_string((executor_.now() - ManualExecutor::kStartTime).count()));
    }

    // Declared before the list, so it is destroyed after it. That is harmless because the
    // executor's destructor drops leftover handlers without running them, and none can write to
    // the dead list.
    ManualExecutor executor_;
    std::vector<std::string> events_;
};

TEST_F(ManualExecutorTest, AdvanceFiresEachDueWaitInDeadlineOrderAtItsDeadline) {
    auto late = timer();
    auto early = timer();
    auto tieFirst = timer();
    auto tieSecond = timer();
    // Armed in a different order from the deadlines, so the expected sequence cannot come from
    // arming order; the two ties at 20 have nothing but arming order to tell them apart.
    arm(late, milliseconds(30), "late");
    arm(early, milliseconds(10), "early");
    arm(tieFirst, milliseconds(20), "tie-1");
    arm(tieSecond, milliseconds(20), "tie-2");

    // One millisecond short of the earliest deadline: nothing may fire, and the next deadline must
    // still read 10.
    EXPECT_EQ(executor_.advance(milliseconds(9)), 0u);
    EXPECT_THAT(events_, IsEmpty());
    EXPECT_EQ(executor_.nextDeadline(), ManualExecutor::kStartTime + milliseconds(10));

    // 9 + 41 = 50, past the last deadline at 30. The handlers see their own deadlines, yet the
    // clock ends at the full 50, not at the last expiry.
    EXPECT_EQ(executor_.advance(milliseconds(41)), 4u);
    EXPECT_THAT(events_, ElementsAre("early @10", "tie-1 @20", "tie-2 @20", "late @30"));
    EXPECT_EQ(executor_.now(), ManualExecutor::kStartTime + milliseconds(50));
    EXPECT_EQ(executor_.armedWaits(), 0u);
    EXPECT_FALSE(executor_.nextDeadline());
    EXPECT_FALSE(executor_.advanceToNextDeadline());
}

TEST_F(ManualExecutorTest, WorkQueuedByAnExpiryRunsBeforeTheNextAndNestedWaitsFireInTheSameAdvance) {
    auto outer = timer();
    auto inner = timer();
    auto beyond = timer();
    auto other = timer();
    // Armed first but due second, at 12. It sits between outer at 10 and inner at 15, so it shows
    // both that posted work runs ahead of it and that a nested wait is sorted in behind it.
    arm(other, milliseconds(12), "other");
    outer->expiresFromNow(milliseconds(10));
    outer->asyncWait([&](const boost::system::error_code&) {
        record("outer");
        executor_.post([&] { record("posted by outer"); });
        arm(inner, milliseconds(5), "inner");     // due at 15: within this advance
        arm(beyond, milliseconds(15), "beyond");  // due at 25: not yet
    });

    executor_.advance(milliseconds(20));
    EXPECT_THAT(events_, ElementsAre("outer @10", "posted by outer @10", "other @12", "inner @15"));
    EXPECT_EQ(executor_.nextDeadline(), ManualExecutor::kStartTime + milliseconds(25));

    // The clock stands at 20 and the one wait left is due at 25, so this step moves it by 5 ms.
    EXPECT_TRUE(executor_.advanceToNextDeadline());
    EXPECT_EQ(events_.back(), "beyond @25");
    EXPECT_EQ(executor_.now(), ManualExecutor::kStartTime + milliseconds(25));
}

TEST_F(ManualExecutorTest, WaitsOfOneDeadlineAreQueuedTogetherSoACancelBetweenThemIsTooLate) {
    auto first = timer();
    auto second = timer();
    // A value the cancel would not return here, so a later 0 proves that the handler ran and that
    // the cancel found nothing to abort.
    std::size_t cancelled = 99;
    first->expiresFromNow(milliseconds(10));
    first->asyncWait([&](const boost::system::error_code& error) {
        record("first", error);
        cancelled = second->cancel();
        // By now second's handler is already in the queue, so this function lands behind it and
        // runs last, still at 10.
        executor_.post([&] { record("posted by first"); });
    });
    arm(second, milliseconds(10), "second");

    executor_.advance(milliseconds(10));
    EXPECT_EQ(cancelled, 0u);
    EXPECT_THAT(events_, ElementsAre("first @10", "second @10", "posted by first @10"));
}

TEST_F(ManualExecutorTest, AWaitThatRearmsItselfFiresOncePerPeriodPassed) {
    auto periodic = timer();
    std::vector<int64_t> seen;
    // The handler must name itself to re-arm, hence a named std::function captured by reference.
    // The copies given to asyncWait refer back to these locals, which therefore have to outlive
    // the last drive of the executor.
    std::function<void(const boost::system::error_code&)> tick = [&](const boost::system::error_code& error) {
        if (error) return;
        seen.push_back((executor_.now() - ManualExecutor::kStartTime).count());
        // Counted from the clock as the handler sees it, which is the deadline itself, so the
        // periods do not drift: 100, 200, 300 and so on.
        periodic->expiresFromNow(milliseconds(100));
        periodic->asyncWait(tick);
    };
    periodic->expiresFromNow(milliseconds(100));
    periodic->asyncWait(tick);

    // 450 covers four periods and leaves a wait due at 500; the next 50 ms reach it exactly, which
    // shows that a deadline equal to the target time still fires.
    executor_.advance(milliseconds(450));
    EXPECT_THAT(seen, ElementsAre(100, 200, 300, 400));
    executor_.advance(milliseconds(50));
    EXPECT_THAT(seen, ElementsAre(100, 200, 300, 400, 500));
    // It never runs out of deadlines: the bound ends the advance.
    EXPECT_FALSE(executor_.advancePastEveryDeadline(3));
    // Three more deadlines, at 600, 700 and 800, were allowed; the wait armed at 800 for 900 is
    // still outstanding, which is why the call returned false.
    EXPECT_THAT(seen, ElementsAre(100, 200, 300, 400, 500, 600, 700, 800));
}

TEST_F(ManualExecutorTest, AdvancingPastEveryDeadlineFiresTheChainOfWaitsToItsEnd) {
    auto first = timer();
    auto second = timer();
    first->expiresFromNow(milliseconds(100));
    first->asyncWait([&](const boost::system::error_code& error) {
        record("first", error);
        // Armed while the clock stands at 100, so two hours (7,200,000 ms) later is 7200100. The
        // wait does not exist when the advance begins and must be picked up on the way.
        arm(second, std::chrono::hours(2), "second");
    });
    EXPECT_TRUE(executor_.advancePastEveryDeadline());
    EXPECT_THAT(events_, ElementsAre("first @100", "second @7200100"));
    // With no wait armed there is nothing to do, and the answer is true at once.
    EXPECT_TRUE(executor_.advancePastEveryDeadline());
}

TEST_F(ManualExecutorTest, CancelAndRearmAbortTheOutstandingWaitLikeTheEventLoop) {
    auto cancelled = timer();
    auto rearmed = timer();
    // No wait is outstanding yet, so the count of aborted waits is 0.
    EXPECT_EQ(cancelled->cancel(), 0u);
    arm(cancelled, milliseconds(10), "cancelled");
    arm(rearmed, milliseconds(10), "first");

    EXPECT_EQ(cancelled->cancel(), 1u);
    // Setting the new expiry aborts the wait named "first"; its handler is queued with an error
    // while the new wait is armed for 30.
    arm(rearmed, milliseconds(30), "second");
    // The aborted handlers are queued, never run inside the call.
    EXPECT_THAT(events_, IsEmpty());
    executor_.runPending();
    EXPECT_THAT(events_, ElementsAre("cancelled aborted @0", "first aborted @0"));

    // Passes 10, where both aborted waits had been due, to show that they do not fire a second
    // time.
    executor_.advance(milliseconds(100));
    EXPECT_THAT(events_, ElementsAre("cancelled aborted @0", "first aborted @0", "second @30"));
    EXPECT_EQ(cancelled->cancel(), 0u);
}

TEST_F(ManualExecutorTest, AWaitWhoseExpiryHasPassedFiresWithoutMovingTheClock) {
    auto never = timer();
    auto zero = timer();
    auto negative = timer();
    // Starts a wait without setting an expiry at all; such a timer counts as already due.
    never->asyncWait([&](const boost::system::error_code& error) { record("never set", error); });
    arm(zero, milliseconds(0), "zero");
    arm(negative, milliseconds(-5), "negative");
    EXPECT_EQ(executor_.runPending(), 3u);
    // The order is that of arming, even though -5 lies before 0: waits already due are not sorted
    // by how late they are.
    EXPECT_THAT(events_, ElementsAre("never set @0", "zero @0", "negative @0"));
}

TEST_F(ManualExecutorTest, PostQueuesAndTheDriverRunsItInOrderWithWhatItPosts) {
    std::thread::id ranOn;
    EXPECT_TRUE(executor_.post([&] {
        record("a");
        ranOn = std::this_thread::get_id();
        // Queued while "a" runs, so it goes behind "b", which was already waiting: a, b, c.
        executor_.post([&] { record("c"); });
    }));
    EXPECT_TRUE(executor_.post([&] { record("b"); }));
    std::weak_ptr<Strand> strand = executor_.createStrand();
    // Posted through asio before "a" has run, yet expected after "c", and counted in the four that
    // runPending() reports.
    boost::asio::post(*strand.lock(), [&] { record("on strand"); });
    EXPECT_THAT(events_, IsEmpty());

    EXPECT_EQ(executor_.runPending(), 4u);
    EXPECT_THAT(events_, ElementsAre("a @0", "b @0", "c @0", "on strand @0"));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(executor_.runPending(), 0u);
}

TEST_F(ManualExecutorTest, APickerChoosesWhichReadyFunctionRunsNext) {
    // Always the newest: what a function posts overtakes what waited before it.
    std::vector<std::size_t> readyCounts;
    // The picker runs under the executor's lock, so it touches nothing but a local vector. The
    // last index is the newest function.
    executor_.setPicker([&](std::size_t ready) {
        readyCounts.push_back(ready);
        return ready - 1;
    });
    executor_.post([&] {
        record("a");
        executor_.post([&] { record("c"); });
    });
    executor_.post([&] { record("b"); });
    executor_.runPending();
    EXPECT_THAT(events_, ElementsAre("b @0", "a @0", "c @0"));
    // With a and b ready the picker sees 2 and takes index 1, b. Then a is alone (1), and the c it
    // posts is alone again (1): the picker is asked even when there is no choice.
    EXPECT_THAT(readyCounts, ElementsAre(2u, 1u, 1u));
}

TEST_F(ManualExecutorTest, WorkPostedAndArmedFromOtherThreadsRunsOnTheDriver) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::shared_ptr<Timer>> timers;
    // All timers are made before the threads start, so the vector is no longer changed while they
    // read it.
    for (int i = 0; i < kThreads; ++i) timers.push_back(timer());
    std::vector<int> posted(kThreads, 0);
    std::vector<int> fired(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The increments run later on the driving thread, not here, so plain ints need no
            // lock.
            for (int i = 0; i < kEach; ++i) executor_.post([&posted, t] { ++posted[t]; });
            // Deadlines of 10 to 13 ms, all within the 100 ms advance below.
            timers[t]->expiresFromNow(milliseconds(10 + t));
            timers[t]->asyncWait([&fired, t](const boost::system::error_code& error) {
                if (!error) ++fired[t];
            });
        });
    }
    // Joining first guarantees that all 800 posts and four waits are in place before the clock
    // moves.
    for (std::thread& thread : threads) thread.join();
    executor_.advance(milliseconds(100));
    EXPECT_THAT(posted, ElementsAre(kEach, kEach, kEach, kEach));
    EXPECT_THAT(fired, ElementsAre(1, 1, 1, 1));
}

TEST_F(ManualExecutorTest, StopRefusesWorkAndDropsWhatWaitedWithoutRunningIt) {
    // A token held by the queued function and by the timer handler; once the local copy is reset,
    // it expires exactly when both of those have been destroyed.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    executor_.post([held, this] { record("queued"); });
    std::weak_ptr<Timer> weakTimer = executor_.createTimer();
    {
        // The strong pointer is confined to this block; kept any longer, it would stop the timer
        // from expiring at stop().
        auto armed = weakTimer.lock();
        armed->expiresFromNow(milliseconds(10));
        armed->asyncWait([held, this](const boost::system::error_code& error) { record("timer", error); });
    }
    std::weak_ptr<Strand> strand = executor_.createStrand();
    held.reset();

    executor_.stop();
    EXPECT_TRUE(watch.expired());  // the queued function and the handler are gone
    EXPECT_TRUE(weakTimer.expired());
    EXPECT_TRUE(strand.expired());
    EXPECT_EQ(executor_.timerCount(), 0u);
    EXPECT_FALSE(executor_.post([this] { record("refused"); }));
    executor_.advance(milliseconds(100));
    EXPECT_THAT(events_, IsEmpty());
    // Stopping twice must do no harm.
    executor_.stop();
}

// A stopped executor's timer keeps the handlers it will never run until it
// goes, as a stopped event loop's timer does: let go inside the timer's own
// call, what a handler holds could not call back into the timer.
TEST_F(ManualExecutorTest, AfterStopATimerKeepsItsHandlersUnrunUntilItGoes) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    // A strong pointer that outlives stop(), unlike in the previous test, so the timer itself
    // survives.
    std::shared_ptr<Timer> kept = timer();
    executor_.stop();
    kept->expiresFromNow(milliseconds(10));
    kept->asyncWait([held, this](const boost::system::error_code& error) { record("armed", error); });
    // On a running executor this and the cancel below would release or queue the handler; here the
    // token must still be alive after both.
    kept->expiresFromNow(milliseconds(10));
    kept->cancel();
    held.reset();
    EXPECT_FALSE(watch.expired());
    kept.reset();
    EXPECT_TRUE(watch.expired());
    executor_.advance(milliseconds(100));
    EXPECT_THAT(events_, IsEmpty());
}

TEST_F(ManualExecutorTest, RemovedTimerNoLongerLocksAndItsWaitIsAborted) {
    std::weak_ptr<Timer> weakTimer = executor_.createTimer();
    // The temporary strong pointer ends with this statement, leaving the executor to keep the
    // timer alive until it is removed.
    arm(weakTimer.lock(), milliseconds(10), "removed");
    EXPECT_EQ(executor_.timerCount(), 1u);
    executor_.removeTimer(weakTimer);
    executor_.removeTimer(weakTimer);  // already gone: nothing
    EXPECT_TRUE(weakTimer.expired());
    EXPECT_EQ(executor_.timerCount(), 0u);
    executor_.advance(milliseconds(20));
    // The abort was queued at removal and runs before the clock moves, hence 0 and not 10 or 20.
    EXPECT_THAT(events_, ElementsAre("removed aborted @0"));
}

TEST_F(ManualExecutorTest, AnExceptionLeavesThroughTheDriverAndTheRestStaysQueued) {
    executor_.post([] { throw std::runtime_error("boom"); });
    executor_.post([this] { record("after"); });
    // The throwing function left the queue before it ran, so the second runPending() goes on with
    // "after" and does not throw again.
    EXPECT_THROW(executor_.runPending(), std::runtime_error);
    EXPECT_THAT(events_, IsEmpty());
    executor_.runPending();
    EXPECT_THAT(events_, ElementsAre("after @0"));
}

// Uses its own executor, not the fixture's, so that it can be destroyed in the inner block while
// the clock function is still held.
TEST(ManualExecutorClockTest, TheClockReadsTheExecutorsTimeAndOutlivesIt) {
    std::function<milliseconds()> clock;
    {
        ManualExecutor executor;
        clock = executor.clock();
        EXPECT_EQ(clock(), ManualExecutor::kStartTime);
        executor.advance(milliseconds(1500));
        EXPECT_EQ(clock(), ManualExecutor::kStartTime + milliseconds(1500));
        // The clock keeps finer time than it reports: 1500.999 ms is read as 1500.
        executor.advance(std::chrono::microseconds(999));  // below a millisecond: the reading stays
        EXPECT_EQ(executor.now(), ManualExecutor::kStartTime + milliseconds(1500));
    }
    EXPECT_EQ(clock(), ManualExecutor::kStartTime + milliseconds(1500));
}

}  // namespace
}  // namespace qrx::testing
