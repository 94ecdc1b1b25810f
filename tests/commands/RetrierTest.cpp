#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/Retrier.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A retrier on a hand-set clock that records what it is asked to do.
class ScriptedRetrier final : public Retrier {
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
    using Retrier::scheduleRetry;
    using Retrier::startTime;
    using Retrier::succeed;

    int64_t clock = 1000;
    std::vector<std::string> events;
    std::vector<int64_t> delays;
    std::vector<ZErrorInfo> failures;
    std::atomic<int> verdicts{0};

protected:
    milliseconds now() override { return milliseconds(clock); }
    void retrierSucceeded() override {
        ++verdicts;
        record("succeeded");
    }
    void retrierFailed(const ZErrorInfo& error) override {
        ++verdicts;
        std::lock_guard<std::mutex> lock(mutex_);
        failures.push_back(error);
        events.push_back("failed");
    }
    void retrierAttempt() override { record("attempt"); }
    void retryOperation(milliseconds delay) override {
        std::lock_guard<std::mutex> lock(mutex_);
        delays.push_back(delay.count());
        events.push_back("retry");
    }
    void cancelRetrier() override { record("cancelRetrier"); }

private:
    void record(const char* event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back(event);
    }
    std::mutex mutex_;
};

struct DelayCase {
    const char* name;
    int32_t mode;
    int64_t first;
    int64_t max;
    std::vector<int64_t> overrides;  // -1: no override on that call
    std::vector<int64_t> expected;
};

class RetrierDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RetrierDelayTest, SequenceOfOneRun) {
    const DelayCase& c = GetParam();
    ScriptedRetrier retrier;
    retrier.backoffMode = c.mode;
    retrier.firstDelay = milliseconds(c.first);
    retrier.maxDelay = milliseconds(c.max);
    std::vector<int64_t> got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        optional<milliseconds> override;
        if (i < c.overrides.size() && c.overrides[i] >= 0) override = milliseconds(c.overrides[i]);
        got.push_back(retrier.nextDelay(override).count());
    }
    EXPECT_THAT(got, ElementsAreArray(c.expected));
}

const std::vector<int64_t> kNone;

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

TEST(RetrierTest, StartSchedulesTheInitialDelayAndRestartsFromIt) {
    ScriptedRetrier retrier;
    retrier.initialDelay = milliseconds(25);
    retrier.start();
    EXPECT_EQ(retrier.startTime.load(), 1000);
    for (int i = 0; i < 4; ++i) retrier.scheduleRetry();
    retrier.succeed();
    EXPECT_EQ(retrier.startTime.load(), 0);
    retrier.clock = 5000;
    retrier.start();
    for (int i = 0; i < 4; ++i) retrier.scheduleRetry();
    // The second run grows like the first: the last delay of a run does not leak into the next.
    EXPECT_THAT(retrier.delays, ElementsAre(25, 100, 100, 200, 300, 25, 100, 100, 200, 300));
    EXPECT_EQ(retrier.startTime.load(), 5000);
}

TEST(RetrierTest, AttemptBudgetCountsTheFirstAttempt) {
    struct Case {
        uint32_t budget;
        bool withCause;
    };
    for (const Case c : {Case{1, true}, Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(c.budget);
        ScriptedRetrier retrier;
        retrier.maxAttemptsCount = c.budget;
        retrier.start();
        const ZErrorInfo attemptError(500, 7, "attempt failed");
        for (uint32_t i = 0; i < c.budget; ++i) {
            if (c.withCause) {
                retrier.scheduleRetry({}, attemptError);
            } else {
                retrier.scheduleRetry();
            }
        }
        EXPECT_EQ(retrier.delays.size(), c.budget);
        ASSERT_EQ(retrier.failures.size(), 1u);
        const ZErrorInfo& failure = retrier.failures[0];
        EXPECT_EQ(failure.status, 0);
        EXPECT_EQ(failure.code, 4);
        EXPECT_EQ(failure.message, "Max attempts count reached");
        if (c.withCause) {
            ASSERT_TRUE(failure.cause);
            EXPECT_EQ(failure.cause->code, 7);
            EXPECT_EQ(failure.cause->message, "attempt failed");
        } else {
            EXPECT_FALSE(failure.cause);
        }
        // The end step cancels the derived class's timer before the verdict.
        EXPECT_THAT(std::vector<std::string>(retrier.events.end() - 2, retrier.events.end()),
                    ElementsAre("cancelRetrier", "failed"));
    }
}

TEST(RetrierTest, TimeBudgetAllowsExactlyTheRemainingTime) {
    ScriptedRetrier retrier;
    retrier.maxAttemptsTime = milliseconds(1000);
    retrier.start();  // at 1000
    retrier.clock = 1900;
    retrier.scheduleRetry(milliseconds(100));  // 900 + 100 == 1000: allowed
    EXPECT_TRUE(retrier.failures.empty());
    retrier.scheduleRetry(milliseconds(101), ZErrorInfo(0, 6, "again"));
    ASSERT_EQ(retrier.failures.size(), 1u);
    EXPECT_EQ(retrier.failures[0].code, 3);
    EXPECT_EQ(retrier.failures[0].message, "Time is exceeded");
    ASSERT_TRUE(retrier.failures[0].cause);
    EXPECT_EQ(retrier.failures[0].cause->message, "again");
    EXPECT_THAT(retrier.delays, ElementsAre(0, 100));
}

TEST(RetrierTest, WithoutBudgetsOnlyAVerdictEndsTheRun) {
    for (int64_t timeBudget : {0, -5}) {
        ScriptedRetrier retrier;
        retrier.maxAttemptsTime = milliseconds(timeBudget);
        retrier.start();
        for (int i = 0; i < 500; ++i) {
            retrier.clock += 1000000;
            retrier.scheduleRetry();
        }
        EXPECT_TRUE(retrier.failures.empty());
        EXPECT_EQ(retrier.delays.size(), 501u);
        retrier.succeed();
        EXPECT_EQ(retrier.verdicts.load(), 1);
    }
}

TEST(RetrierTest, JitterStaysWithinItsBoundsAndLeavesTheSequenceAlone) {
    ScriptedRetrier retrier;
    retrier.jitter = 0.2f;
    retrier.maxAttemptsTime = milliseconds(0);
    retrier.start();
    EXPECT_EQ(retrier.delays.back(), 0);  // a delay of 0 stays 0
    int64_t low = 100000;
    int64_t high = 0;
    for (int i = 0; i < 2000; ++i) {
        retrier.scheduleRetry(milliseconds(1000));
        low = std::min(low, retrier.delays.back());
        high = std::max(high, retrier.delays.back());
        EXPECT_EQ(retrier.currentDelay.count(), 1000);
    }
    EXPECT_GE(low, 800);
    EXPECT_LE(high, 1200);
    EXPECT_LT(low, high);
    for (int i = 0; i < 50; ++i) {
        retrier.scheduleRetry(milliseconds(0));
        EXPECT_EQ(retrier.delays.back(), 0);
    }
}

TEST(RetrierTest, CancelEndsARunningRetrierOnlyOnce) {
    ScriptedRetrier retrier;
    retrier.cancel();  // idle: nothing at all
    retrier.succeed();
    retrier.fail(ZErrorInfo(0, 1, "x"));
    EXPECT_TRUE(retrier.events.empty());

    retrier.start();
    retrier.cancel();
    retrier.cancel();
    retrier.succeed();
    EXPECT_THAT(retrier.events, ElementsAre("retry", "cancelRetrier", "failed"));
    ASSERT_EQ(retrier.failures.size(), 1u);
    EXPECT_EQ(retrier.failures[0].status, 0);
    EXPECT_EQ(retrier.failures[0].code, 2);
    EXPECT_EQ(retrier.failures[0].message, "Cancelled by user");
    EXPECT_FALSE(retrier.failures[0].cause);
}

TEST(RetrierTest, FailPassesTheErrorThrough) {
    ScriptedRetrier retrier;
    retrier.start();
    retrier.fail(ZErrorInfo(404, 20404, "not found"));
    ASSERT_EQ(retrier.failures.size(), 1u);
    EXPECT_EQ(retrier.failures[0].status, 404);
    EXPECT_EQ(retrier.failures[0].code, 20404);
    EXPECT_EQ(retrier.failures[0].message, "not found");
}

TEST(RetrierTest, SecondStartIsIgnoredAndLogged) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    ScriptedRetrier retrier;
    retrier.start();
    retrier.scheduleRetry();
    retrier.clock = 9000;
    retrier.start();
    EXPECT_EQ(retrier.attemptsCount.load(), 2u);
    EXPECT_EQ(retrier.startTime.load(), 1000);
    EXPECT_EQ(retrier.delays.size(), 2u);
    capture.sync();
    EXPECT_TRUE(capture.contains("Zelkor Retrier | Retryable operation already in progress"));
    EXPECT_TRUE(capture.contains("Zelkor Retrier | Starting retryable operation"));
    EXPECT_TRUE(capture.contains("Zelkor Retrier | nextDelay(first) 100"));
    EXPECT_TRUE(capture.contains("Zelkor Retrier | actual delay 100"));
}

TEST(RetrierTest, RacingEndsReachExactlyOneVerdict) {
    for (int round = 0; round < 300; ++round) {
        ScriptedRetrier retrier;
        retrier.start();
        testing::Latch go(3);
        std::thread canceller([&] {
            go.arriveAndWait();
            retrier.cancel();
        });
        std::thread succeeder([&] {
            go.arriveAndWait();
            retrier.succeed();
        });
        std::thread failer([&] {
            go.arriveAndWait();
            retrier.fail(ZErrorInfo(0, 5, "unauthorized"));
        });
        canceller.join();
        succeeder.join();
        failer.join();
        ASSERT_EQ(retrier.verdicts.load(), 1);
    }
}

}  // namespace
}  // namespace qrx
