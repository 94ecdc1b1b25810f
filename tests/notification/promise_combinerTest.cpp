#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "notification/promise_combiner.h"
#include "tests/support/Latch.h"
#include "tests/support/ResultWaiter.h"

namespace qrx {
namespace {

using Result = ZOperationResult<void>;
using testing::ResultWaiter;

Result failure() { return Result(ZErrorInfo(400, 1, "Bad Request")); }

TEST(PromiseCombinerTest, TheFirstFailureDecidesAndLaterResultsChangeNothing) {
    promise_combiner combiner(3);
    ResultWaiter<Result> waiter(combiner.getFuture());
    combiner.add(failure());
    ASSERT_TRUE(waiter.arrived());
    combiner.add(Result());
    combiner.add(Result());
    EXPECT_EQ(waiter.deliveries(), 1);
    EXPECT_EQ(waiter.wait()->status, 400);
    EXPECT_EQ(waiter.wait()->message, "Bad Request");
}

TEST(PromiseCombinerTest, SuccessComesWithTheLastExpectedSuccess) {
    promise_combiner combiner(3);
    ResultWaiter<Result> waiter(combiner.getFuture());
    combiner.add(Result());
    combiner.add(Result());
    EXPECT_FALSE(waiter.arrived());
    combiner.add(Result());
    ASSERT_TRUE(waiter.arrived());
    EXPECT_TRUE(waiter.wait()->isSuccessful());
    combiner.add(failure());
    EXPECT_EQ(waiter.deliveries(), 1);
}

TEST(PromiseCombinerTest, AnExceptionInsteadOfAResultFails) {
    promise_combiner combiner(2);
    ResultWaiter<Result> waiter(combiner.getFuture());
    combiner.add(Result());
    combiner.addError(std::make_exception_ptr(std::runtime_error("broken")));
    combiner.add(Result());
    EXPECT_TRUE(waiter.error());
    EXPECT_EQ(waiter.deliveries(), 1);
}

// Results racing on many threads resolve the future exactly once.
TEST(PromiseCombinerTest, RacingResultsResolveOnce) {
    constexpr int kThreads = 8;
    for (bool withFailures : {false, true}) {
        auto combiner = std::make_shared<promise_combiner>(kThreads);
        ResultWaiter<Result> waiter(combiner->getFuture());
        testing::Latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arriveAndWait();
                combiner->add(withFailures && i % 2 ? failure() : Result());
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(waiter.deliveries(), 1);
        EXPECT_EQ(waiter.wait()->isSuccessful(), !withFailures);
    }
}

}  // namespace
}  // namespace qrx
