/*
 * Checks how a Retrier spaces its attempts, spends its count and time budgets, and ends a run with
 * a single verdict. TimedRetrier arms the base's timer on a ManualExecutor, so waits expire as a
 * test moves the clock, and its hooks record attempts, delays and events for the tests to compare.
 * A run goes from start to retryOperation, which arms a wait; the expiry leads to retrierAttempt,
 * which by default calls scheduleRetry and so arms the next one. The loop goes on until succeed,
 * fail, cancel or a spent budget ends it. The parameterized delay test needs no timer and calls
 * nextDelay directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/error_code.hpp>

#include "commands/Retrier.h"
#include "foundation/identifiers.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"

namespace qrx {
namespace {

using std::chrono::milliseconds;
using testing::ManualExecutor;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A retrier on a manual executor's clock that arms the base's retry timer and
// records what happens. Each attempt fails with a retryable error unless the
// test scripts it otherwise.
class TimedRetrier final : public Retrier, public std::enable_shared_from_this<TimedRetrier> {
public:
    using Retrier::attemptsCount;
    using Retrier::backoffMode;
    using Retrier::currentDelay;
    using Retrier::fail;
    using Retrier::firstDelay;
    using Retrier::initialDelay;
    using Retrier::jitter;
    using Retrier::maxAttemptsCount;
    using Retrier::maxAttemptsTime;
    using Retrier::maxDelay;
    using Retrier::nextDelay;
    using Retrier::now;
    using Retrier::RetryArming;
    using Retrier::scheduleRetry;
    using Retrier::startTime;
    using Retrier::succeed;

    // Runs the time budget on the executor's own clock, so the limit and the timer's deadlines
    // agree to the millisecond.
    explicit TimedRetrier(const std::shared_ptr<ManualExecutor>& executor, JitterSource jitter = {})
        : TimedRetrier(executor, executor->clock(), std::move(jitter)) {}
    TimedRetrier(const std::shared_ptr<ManualExecutor>& executor, Clock clock, JitterSource jitter)
        : Retrier(executor, std::move(clock), std::move(jitter)), executor_(executor) {}
    // No executor: no timer, the steady clock.
    TimedRetrier() = default;

    // Runs at each attempt instead of a retryable failure.
    std::function<void(TimedRetrier&)> onAttempt;

    // Milliseconds since the manual clock started.
    std::vector<int64_t> attempts() const { return copy(attempts_); }
    // The delays as handed to retryOperation, with jitter already applied; currentDelay has the
    // value before jitter.
    std::vector<int64_t> delays() const { return copy(delays_); }
    std::vector<std::string> events() const { return copy(events_); }
    std::vector<ZErrorInfo> failures() const { return copy(failures_); }
    int verdicts() const { return verdicts_.load(); }
    RetryArming lastArming() const { return lastArming_; }

protected:
    void retrierSucceeded() override {
        ++verdicts_;
        record(events_, std::string("succeeded"));
    }
    void retrierFailed(const ZErrorInfo& error) override {
        ++verdicts_;
        record(failures_, error);
        record(events_, std::string("failed"));
    }
    // Records before acting, so attempts().size() already counts this attempt and the first error
    // reads "attempt 1 failed". The time budget test relies on that number.
    void retrierAttempt() override {
        record(attempts_, elapsed());
        record(events_, std::string("attempt"));
        if (onAttempt) {
            onAttempt(*this);
        } else {
            scheduleRetry({}, ZErrorInfo(0, 6, "attempt " + std::to_string(attempts().size()) + " failed"));
        }
    }
    // The timer gets a weak reference, so a pending wait does not keep the retrier alive.
    // weak_from_this is empty unless a shared_ptr owns the retrier, so the ones built on the stack
    // here only compute delays or read the clock.
    void retryOperation(milliseconds delay) override {
        record(delays_, delay.count());
        record(events_, std::string("retry"));
        lastArming_ = armRetryTimer(weak_from_this(), delay);
    }
    // Has to forward to the base, or the base's own cancelling would be skipped. Recording it lets
    // the tests see in events that it came before the verdict.
    void cancelRetrier() override {
        record(events_, std::string("cancelRetrier"));
        Retrier::cancelRetrier();
    }

private:
    // Counts from kStartTime, so the tests can compare small round numbers; -1 marks a retrier
    // that has no executor or has outlived it.
    int64_t elapsed() const {
        auto executor = executor_.lock();
        return executor ? (executor->now() - ManualExecutor::kStartTime).count() : -1;
    }
    // Locked because the racing test ends one run from three threads, so hooks may run outside the
    // test's own thread.
    template <typename T>
    void record(std::vector<T>& list, T item) {
        std::lock_guard<std::mutex> lock(mutex_);
        list.push_back(std::move(item));
    }
    // Returns a snapshot, so a caller can go through it while the retrier keeps recording. The
    // mutex is not recursive: do not call this with the lock held.
    template <typename T>
    std::vector<T> copy(const std::vector<T>& list) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return list;
    }

    std::weak_ptr<ManualExecutor> executor_;
    mutable std::mutex mutex_;
    std::vector<int64_t> attempts_;
    std::vector<int64_t> delays_;
    std::vector<std::string> events_;
    std::vector<ZErrorInfo> failures_;
    std::atomic<int> verdicts_{0};
    // Begins as kArmed, so a kNoTimer reading proves that retryOperation ran and could not arm the
    // wait.
    RetryArming lastArming_ = RetryArming::kArmed;
};

// Each test gets a fresh executor, but the retriers that makeRetrier builds within one test share
// it. In a test that loops, the clock runs on from round to round, so only counts and differences
// between attempt times can be compared there.
class RetrierTest : public ::testing::Test {
protected:
    std::shared_ptr<TimedRetrier> makeRetrier(Retrier::JitterSource jitter = {}) {
        return std::make_shared<TimedRetrier>(executor_, std::move(jitter));
    }

    // Advances past every deadline there is; no wait may be left armed.
    void runOut() { EXPECT_TRUE(executor_->advancePastEveryDeadline()); }

    std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
};

// One row of settings and the values that successive nextDelay calls must return. Mode 1 grows by
// the Fibonacci rule; the other modes tried, 0 and 7, double.
struct DelayCase {
    const char* name;
    int32_t mode;
    int64_t first;
    int64_t max;
    std::vector<int64_t> overrides;  // -1: no override on that call
    std::vector<int64_t> expected;
};

class RetrierDelayTest : public ::testing::TestWithParam<DelayCase> {};

// Each value depends on the calls before it, so the whole row runs in order on one retrier.
TEST_P(RetrierDelayTest, SequenceOfOneRun) {
    const DelayCase& c = GetParam();
    TimedRetrier retrier;
    retrier.backoffMode = c.mode;
    retrier.firstDelay = milliseconds(c.first);
    retrier.maxDelay = milliseconds(c.max);
    std::vector<int64_t> got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        optional<milliseconds> override;
        // Calls past the end of the list get no override. A 0 in the list would be a real override
        // of zero, which is why -1 marks the gaps.
        if (i < c.overrides.size() && c.overrides[i] >= 0) override = milliseconds(c.overrides[i]);
        got.push_back(retrier.nextDelay(override).count());
    }
    EXPECT_THAT(got, ElementsAreArray(c.expected));
}

const std::vector<int64_t> kNone;

// The first call gives the initial delay, 0 here, and growth starts from the first delay on the
// second. Fibonacci adds the last two pauses: 800 + 1300 = 2100 is capped at 2000. A later
// override restarts growth from its own value: 500 is followed by 500, 1000, 1500, then 2000 in
// place of 2500. On the first call it replaces only the initial delay, so 40 is followed by 100. A
// first delay or override at or above the cap is repeated as it is, not cut down.
INSTANTIATE_TEST_SUITE_P(
    Retrier, RetrierDelayTest,
    ::testing::Values(
        DelayCase{"Fibonacci", 1, 100, 2000, kNone, {0, 100, 100, 200, 300, 500, 800, 1300, 2000, 2000, 2000}},
        DelayCase{"Doubling", 0, 100, 2000, kNone, {0, 100, 200, 400, 800, 1600, 2000, 2000, 2000}},
        DelayCase{"DoublingAnyOtherMode", 7, 100, 2000, kNone, {0, 100, 200, 400, 800, 1600, 2000}},
        DelayCase{"FibonacciFirstAboveMax", 1, 3000, 2000, kNone, {0, 3000, 3000, 3000, 3000}},
        DelayCase{"DoublingFirstAboveMax", 0, 3000, 2000, kNone, {0, 3000, 3000, 3000, 3000}},
        DelayCase{"FibonacciOverrideOnSecondCall", 1, 100, 2000, {-1, 500}, {0, 500, 500, 1000, 1500, 2000, 2000}},
        DelayCase{"FibonacciOverrideLater", 1, 100, 2000, {-1, -1, -1, 500}, {0, 100, 100, 500, 500, 1000, 1500, 2000}},
        DelayCase{"FibonacciOverrideAtMaxSticks", 1, 100, 2000, {-1, -1, 2000}, {0, 100, 2000, 2000, 2000}},
        DelayCase{"FibonacciOverrideAboveMaxSticks", 1, 100, 2000, {-1, 3000}, {0, 3000, 3000, 3000}},
        DelayCase{"DoublingOverrideAboveMaxSticks", 0, 100, 2000, {-1, -1, 5000}, {0, 100, 5000, 5000, 5000}},
        DelayCase{"OverrideOnFirstCall", 1, 100, 2000, {40}, {40, 100, 100, 200}},
        // A zero first delay never reaches the cap; the doubling factor must not overflow.
        DelayCase{"DoublingZeroFirstDelay", 0, 0, 2000, kNone, std::vector<int64_t>(70, 0)}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

TEST_F(RetrierTest, EachAttemptRunsWhenItsDelayHasPassedAndNotBefore) {
    auto retrier = makeRetrier();
    retrier->initialDelay = milliseconds(25);
    retrier->start();
    // Even the first attempt waits for the timer, never inside start.
    EXPECT_THAT(retrier->attempts(), IsEmpty());
    // Running sums of the pauses: 25, then 100, 100, 200, 300 and 500 more.
    const std::vector<int64_t> due = {25, 125, 225, 425, 725, 1225};
    for (size_t i = 0; i < due.size(); ++i) {
        const int64_t elapsed = (executor_->now() - ManualExecutor::kStartTime).count();
        // Stops one millisecond short of the deadline, so an early expiry would show: for the
        // second attempt 125 - 25 - 1 = 99.
        executor_->advance(milliseconds(due[i] - elapsed - 1));
        EXPECT_EQ(retrier->attempts().size(), i) << "before " << due[i];
        executor_->advance(milliseconds(1));
        EXPECT_EQ(retrier->attempts().size(), i + 1) << "at " << due[i];
    }
    EXPECT_THAT(retrier->attempts(), ElementsAreArray(due));
    // Seven delays for six attempts: the sixth attempt failed too and armed a pause of 800 that is
    // still waiting.
    EXPECT_THAT(retrier->delays(), ElementsAre(25, 100, 100, 200, 300, 500, 800));
    EXPECT_EQ(retrier->verdicts(), 0);
}

TEST_F(RetrierTest, AZeroDelayAttemptsAtTheExecutorsNextTurn) {
    auto retrier = makeRetrier();
    retrier->start();
    EXPECT_THAT(retrier->attempts(), IsEmpty());
    // Runs what is due without moving the clock, so the attempt is recorded at 0.
    executor_->runPending();
    EXPECT_THAT(retrier->attempts(), ElementsAre(0));
}

TEST_F(RetrierTest, ARestartedRunGrowsFromTheFirstDelayAgain) {
    auto retrier = makeRetrier();
    retrier->initialDelay = milliseconds(25);
    // Captured by reference and set back to 0 before the second start. Left at 5, it would go on
    // to 6 and never match, so the second run would not succeed.
    int attemptsInRun = 0;
    retrier->onAttempt = [&](TimedRetrier& self) {
        if (++attemptsInRun == 5) {
            self.succeed();
        } else {
            self.scheduleRetry();
        }
    };
    retrier->start();
    EXPECT_EQ(retrier->startTime.load(), ManualExecutor::kStartTime.count());
    runOut();
    EXPECT_EQ(retrier->startTime.load(), 0);
    executor_->advance(milliseconds(1000));
    const int64_t secondStart = (executor_->now() - ManualExecutor::kStartTime).count();
    attemptsInRun = 0;
    retrier->start();
    EXPECT_EQ(retrier->startTime.load(), executor_->now().count());
    runOut();
    const auto attempts = retrier->attempts();
    ASSERT_EQ(attempts.size(), 10u);
    std::vector<int64_t> secondRun;
    // The second five attempts, counted from the second start, must fall at the times a fresh run
    // would give, not go on from the grown pause.
    for (size_t i = 5; i < attempts.size(); ++i) secondRun.push_back(attempts[i] - secondStart);
    EXPECT_THAT(secondRun, ElementsAre(25, 125, 225, 425, 725));
    EXPECT_EQ(retrier->verdicts(), 2);
}

TEST_F(RetrierTest, AttemptBudgetCountsTheFirstAttemptAndNothingRunsAfterIt) {
    struct Case {
        uint32_t budget;
        bool withCause;
    };
    // A budget of 1 allows the first attempt and refuses the first retry. The row without a cause
    // checks that none is made up for the final error.
    for (const Case c : {Case{1, true}, Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(c.budget);
        auto retrier = makeRetrier();
        retrier->maxAttemptsCount = c.budget;
        retrier->onAttempt = [&](TimedRetrier& self) {
            if (c.withCause) {
                self.scheduleRetry({}, ZErrorInfo(500, 7, "attempt failed"));
            } else {
                self.scheduleRetry();
            }
        };
        retrier->start();
        runOut();
        EXPECT_EQ(retrier->attempts().size(), c.budget);
        const auto failures = retrier->failures();
        ASSERT_EQ(failures.size(), 1u);
        // The budget's own error is the outer one, with status 0 and code 4; the error of the last
        // attempt is kept as its cause.
        EXPECT_EQ(failures[0].status, 0);
        EXPECT_EQ(failures[0].code, 4);
        EXPECT_EQ(failures[0].message, "Max attempts count reached");
        if (c.withCause) {
            ASSERT_TRUE(failures[0].cause);
            EXPECT_EQ(failures[0].cause->code, 7);
            EXPECT_EQ(failures[0].cause->message, "attempt failed");
        } else {
            EXPECT_FALSE(failures[0].cause);
        }
        // The end step cancels the timer before the verdict; no wait is left.
        const auto events = retrier->events();
        EXPECT_THAT(std::vector<std::string>(events.end() - 2, events.end()), ElementsAre("cancelRetrier", "failed"));
        EXPECT_EQ(executor_->armedWaits(), 0u);
    }
}

TEST_F(RetrierTest, TimeBudgetOnTheInjectedClockAllowsExactlyTheRemainingTime) {
    // Attempts at 0, 100, 200, 400 and 700; the next pause of 500 would end at 1200.
    // Without an injected clock the budget runs on the clock the timer waits on.
    struct Case {
        int64_t budget;
        std::vector<int64_t> attempts;
        bool injected;
    };
    // The pause is added to the time already spent: 700 + 500 = 1200 is refused under 1199 and
    // allowed under 1200. The attempt at 1200 then asks for 800 more, up to 2000, and that is
    // refused.
    for (const Case& c : {Case{1199, {0, 100, 200, 400, 700}, true}, Case{1200, {0, 100, 200, 400, 700, 1200}, true},
                          Case{1199, {0, 100, 200, 400, 700}, false}}) {
        SCOPED_TRACE(std::to_string(c.budget) + (c.injected ? " injected" : " executor's"));
        auto executor = std::make_shared<ManualExecutor>();
        auto retrier = std::make_shared<TimedRetrier>(executor, c.injected ? executor->clock() : Retrier::Clock{},
                                                      Retrier::JitterSource{});
        retrier->maxAttemptsTime = milliseconds(c.budget);
        retrier->start();
        EXPECT_TRUE(executor->advancePastEveryDeadline());
        EXPECT_THAT(retrier->attempts(), ElementsAreArray(c.attempts));
        const auto failures = retrier->failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].code, 3);
        EXPECT_EQ(failures[0].message, "Time is exceeded");
        ASSERT_TRUE(failures[0].cause);
        EXPECT_EQ(failures[0].cause->message, "attempt " + std::to_string(c.attempts.size()) + " failed");
    }
}

TEST_F(RetrierTest, WithoutBudgetsOnlyAVerdictEndsTheRun) {
    // Zero and a negative value both mean that there is no time limit.
    for (int64_t timeBudget : {0, -5}) {
        auto retrier = makeRetrier();
        retrier->maxAttemptsTime = milliseconds(timeBudget);
        retrier->start();
        // The first step fires the initial delay of 0, so 500 steps give 500 attempts and leave
        // one more pause armed, which succeed must end.
        for (int i = 0; i < 500; ++i) ASSERT_TRUE(executor_->advanceToNextDeadline());
        EXPECT_THAT(retrier->failures(), IsEmpty());
        EXPECT_EQ(retrier->attempts().size(), 500u);
        // Growth has long met the cap by now, so the last two attempts, at indexes 498 and 499,
        // lie a full 2000 apart.
        EXPECT_EQ(retrier->attempts().back() - retrier->attempts()[499 - 1], 2000);
        retrier->succeed();
        EXPECT_EQ(retrier->verdicts(), 1);
        runOut();
        EXPECT_EQ(retrier->attempts().size(), 500u);
    }
}

TEST_F(RetrierTest, CancelEndsARunningRetrierOnceAndNothingIsAttemptedAfterIt) {
    auto retrier = makeRetrier();
    retrier->cancel();  // idle: nothing at all
    retrier->succeed();
    retrier->fail(ZErrorInfo(0, 1, "x"));
    EXPECT_THAT(retrier->events(), IsEmpty());

    retrier->start();
    executor_->runPending();  // the first attempt fails; the next waits 100 ms
    executor_->advance(milliseconds(50));
    retrier->cancel();
    retrier->cancel();
    retrier->succeed();
    runOut();
    EXPECT_THAT(retrier->attempts(), ElementsAre(0));
    // The first "retry" is start arming the initial wait, the second follows the failed attempt.
    // The repeated cancel and the late succeed add nothing.
    EXPECT_THAT(retrier->events(), ElementsAre("retry", "attempt", "retry", "cancelRetrier", "failed"));
    const auto failures = retrier->failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].status, 0);
    EXPECT_EQ(failures[0].code, 2);
    EXPECT_EQ(failures[0].message, "Cancelled by user");
    EXPECT_FALSE(failures[0].cause);
}

TEST_F(RetrierTest, AnExpiryAlreadyUnderWayWhenTheRunIsCancelledAttemptsNothing) {
    auto retrier = makeRetrier();
    retrier->initialDelay = milliseconds(100);
    retrier->start();
    // Due at the same tick and queued first: the retry timer's expiry is on its way when the run ends.
    std::shared_ptr<Timer> other = executor_->createTimer().lock();
    other->expiresFromNow(milliseconds(100));
    other->asyncWait([&](const boost::system::error_code&) { retrier->cancel(); });
    // Lifts the time budget, so the extra scheduleRetry below cannot be refused for time.
    retrier->maxAttemptsTime = milliseconds(0);
    // Armed after the other one: re-arm the retry timer for the same deadline.
    retrier->scheduleRetry(milliseconds(100));
    executor_->advance(milliseconds(100));
    runOut();
    EXPECT_THAT(retrier->attempts(), IsEmpty());
    EXPECT_EQ(retrier->verdicts(), 1);
}

TEST_F(RetrierTest, ANewPauseReplacesTheOneInProgress) {
    auto retrier = makeRetrier();
    retrier->onAttempt = [](TimedRetrier&) {};  // an attempt that never ends
    retrier->initialDelay = milliseconds(1000);
    retrier->start();
    // The override makes this pause 50 whatever the sequence holds. Had both waits survived, a
    // second attempt would appear at 1000.
    retrier->scheduleRetry(milliseconds(50));
    runOut();
    // The 1000 ms wait was replaced, not kept beside the new one.
    EXPECT_THAT(retrier->attempts(), ElementsAre(50));
}

TEST_F(RetrierTest, ADestroyedRetriersTimerIsHandedBackAndItsWaitDoesNothing) {
    auto retrier = makeRetrier();
    std::weak_ptr<TimedRetrier> watch = retrier;
    retrier->initialDelay = milliseconds(100);
    retrier->start();
    EXPECT_EQ(executor_->timerCount(), 1u);
    EXPECT_EQ(executor_->armedWaits(), 1u);
    // Drops the only strong reference, so the retrier is destroyed while its wait is still armed.
    retrier.reset();
    EXPECT_TRUE(watch.expired());  // the wait holds the retrier weakly
    EXPECT_EQ(executor_->timerCount(), 0u);
    runOut();
    EXPECT_EQ(executor_->armedWaits(), 0u);
}

TEST_F(RetrierTest, WithoutATimerThePauseCannotBeArmed) {
    auto stopped = std::make_shared<ManualExecutor>();
    auto orphan = std::make_shared<TimedRetrier>(stopped);
    stopped->stop();  // forgets the timer
    orphan->initialDelay = milliseconds(10);
    // A start without a timer still reaches retryOperation, which is where lastArming gets its
    // value.
    orphan->start();
    EXPECT_EQ(orphan->lastArming(), Retrier::RetryArming::kNoTimer);

    auto timerless = std::make_shared<TimedRetrier>();
    timerless->start();
    EXPECT_EQ(timerless->lastArming(), Retrier::RetryArming::kNoTimer);
}

TEST_F(RetrierTest, JitterComesFromTheInjectedSourceAndLeavesTheSequenceAlone) {
    std::vector<std::pair<int32_t, int32_t>> asked;
    bool high = true;
    // The flag flips before it is used, so the first call returns the top of its range. That call
    // is for the initial delay of 0, with bounds 0 and 0; the next four return -200, 200, -200 and
    // 200.
    auto retrier = makeRetrier([&](int32_t low, int32_t hi) {
        asked.emplace_back(low, hi);
        high = !high;
        return high ? low : hi;  // alternately the bottom and the top of the range
    });
    retrier->jitter = 0.2f;
    // With the first delay equal to the cap the sequence stays at 1000, so the differences between
    // the later delays come from jitter alone: 0.2 of 1000 is 200 either way.
    retrier->firstDelay = milliseconds(1000);
    retrier->maxDelay = milliseconds(1000);
    retrier->maxAttemptsTime = milliseconds(0);
    retrier->start();
    for (int i = 0; i < 4; ++i) executor_->advanceToNextDeadline();
    EXPECT_THAT(retrier->delays(), ElementsAre(0, 800, 1200, 800, 1200));
    EXPECT_THAT(retrier->attempts(), ElementsAre(0, 800, 2000, 2800));
    // The sequence keeps the value before jitter. Growing from 800 or 1200 instead would let the
    // random part build up from pause to pause.
    EXPECT_EQ(retrier->currentDelay.count(), 1000);
    EXPECT_THAT(asked, ElementsAre(std::pair(0, 0), std::pair(-200, 200), std::pair(-200, 200), std::pair(-200, 200),
                                   std::pair(-200, 200)));
}

TEST_F(RetrierTest, TheDefaultJitterStaysWithinItsBounds) {
    auto retrier = makeRetrier();
    retrier->jitter = 0.2f;
    retrier->maxAttemptsTime = milliseconds(0);
    retrier->start();
    EXPECT_EQ(retrier->delays().back(), 0);  // a delay of 0 stays 0
    // The clock stands still here, so no attempt runs; each call replaces the pending pause and
    // draws a new one around 1000.
    for (int i = 0; i < 2000; ++i) {
        retrier->scheduleRetry(milliseconds(1000));
        EXPECT_EQ(retrier->currentDelay.count(), 1000);
    }
    const auto delays = retrier->delays();
    // Skips the first entry, the initial delay of 0, which would otherwise be the minimum.
    const auto [low, high] = std::minmax_element(delays.begin() + 1, delays.end());
    EXPECT_GE(*low, 800);
    EXPECT_LE(*high, 1200);
    EXPECT_LT(*low, *high);
    for (int i = 0; i < 50; ++i) {
        retrier->scheduleRetry(milliseconds(0));
        EXPECT_EQ(retrier->delays().back(), 0);
    }
}

// Each retrier seeds its jitter from the process's generator, so a process
// reseeded alike (a seeded simulation) draws the same pauses.
TEST(RetrierJitterTest, RetriersMadeAfterTheSameReseedDrawTheSamePauses) {
    auto pauses = [](uint64_t seed) {
        // Has to come before the retrier is made, or the retrier would take its seed from the
        // generator's earlier state.
        reseedRandom(seed);
        auto executor = std::make_shared<ManualExecutor>();
        auto retrier = std::make_shared<TimedRetrier>(executor);
        retrier->jitter = 0.2f;
        retrier->maxAttemptsTime = milliseconds(0);
        retrier->start();
        for (int i = 0; i < 20; ++i) retrier->scheduleRetry(milliseconds(1000));
        return retrier->delays();
    };
    const std::vector<int64_t> first = pauses(41);
    EXPECT_EQ(pauses(41), first);
    // Another seed must change the pauses; without this check, a retrier that applied no jitter
    // would pass as well.
    EXPECT_NE(pauses(42), first);
}

TEST(RetrierClockTest, WithoutAnInjectedClockTheBudgetRunsOnTheSteadyClock) {
    TimedRetrier retrier;
    // The two readings bracket the one under test. In whole milliseconds they can be equal, so
    // both bounds are inclusive.
    const auto before = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const milliseconds reading = retrier.now();
    const auto after = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);
}

TEST_F(RetrierTest, FailPassesTheErrorThrough) {
    auto retrier = makeRetrier();
    retrier->start();
    // Ends the run while the initial wait is pending, so no attempt may follow. Unlike a budget
    // error, this one reaches the verdict itself and not as a cause.
    retrier->fail(ZErrorInfo(404, 20404, "not found"));
    runOut();
    EXPECT_THAT(retrier->attempts(), IsEmpty());
    const auto failures = retrier->failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].status, 404);
    EXPECT_EQ(failures[0].code, 20404);
    EXPECT_EQ(failures[0].message, "not found");
}

TEST_F(RetrierTest, SecondStartIsIgnoredAndLogged) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto retrier = makeRetrier();
    retrier->start();
    executor_->runPending();
    executor_->advance(milliseconds(50));
    retrier->start();
    // The counter includes the attempt still waiting: start counted the first, and the retry after
    // its failure the second.
    EXPECT_EQ(retrier->attemptsCount.load(), 2u);
    // The second start came at 50, so a restarted run would show kStartTime plus 50 here.
    EXPECT_EQ(retrier->startTime.load(), ManualExecutor::kStartTime.count());
    executor_->advance(milliseconds(50));
    // The first run goes on as it was: its second attempt at 100.
    EXPECT_THAT(retrier->attempts(), ElementsAre(0, 100));
    capture.sync();
    EXPECT_TRUE(capture.contains("Zelkor Retrier | Retryable operation already in progress"));
}

TEST_F(RetrierTest, RacingEndsReachExactlyOneVerdict) {
    for (int round = 0; round < 300; ++round) {
        auto retrier = makeRetrier();
        retrier->start();
        // Holds the three threads until all have arrived, so that their calls overlap as closely
        // as possible.
        testing::Latch go(3);
        std::thread canceller([&] {
            go.arriveAndWait();
            retrier->cancel();
        });
        std::thread succeeder([&] {
            go.arriveAndWait();
            retrier->succeed();
        });
        std::thread failer([&] {
            go.arriveAndWait();
            retrier->fail(ZErrorInfo(0, 5, "unauthorized"));
        });
        canceller.join();
        succeeder.join();
        failer.join();
        ASSERT_EQ(retrier->verdicts(), 1);
        runOut();
        // The initial wait was armed before the race and the executor had not run it, so whichever
        // end won must have kept it from attempting.
        ASSERT_THAT(retrier->attempts(), IsEmpty());
    }
}

}  // namespace
}  // namespace qrx
