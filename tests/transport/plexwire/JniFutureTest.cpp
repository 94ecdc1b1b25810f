/*
 * Checks that a JniFuture delivers one result at most, whichever completion comes first, and that
 * dropping it unfinished delivers a cancellation. A test hooks a continuation onto getFuture(),
 * then calls complete() or releases the last reference, and looks at the result and the thread it
 * arrived on. Where the continuation runs on another thread, a Latch orders its writes before the
 * test's reads.
 */
#include "transport/plexwire/JniFuture.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

#include "tests/support/Latch.h"
#include "tests/support/RecordingExecutor.h"

// Without a Java future attached nothing here needs a VM.
namespace qrx::plexwire {
namespace {

using qrx::testing::Latch;
using qrx::testing::RecordingExecutor;

class JniFutureTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(4);
};

TEST_F(JniFutureTest, IdentifiersCountUpAndAreDistinctAcrossThreads) {
    auto first = std::make_shared<JniFuture>(executor_);
    auto second = std::make_shared<JniFuture>(executor_);
    // The first id has no fixed value here; what counts is that it is positive and that the next
    // one is larger by one.
    EXPECT_GE(first->id(), 1);
    EXPECT_EQ(second->id(), first->id() + 1);

    std::vector<int> ids(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t writes the slots t * 16 to t * 16 + 15 of a vector sized beforehand, so the
            // threads never touch the same element and need no lock.
            for (int i = 0; i < 16; ++i) ids[t * 16 + i] = std::make_shared<JniFuture>(executor_)->id();
        });
    }
    for (auto& thread : threads) thread.join();
    // Sorting brings equal ids next to each other, so finding no equal neighbours proves all 64
    // distinct.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST_F(JniFutureTest, TheFirstCompletionWinsAndResolvesOnTheExecutor) {
    auto future = std::make_shared<JniFuture>(executor_);
    Latch resolved(1);
    std::thread::id resolvingThread;
    std::shared_ptr<JniResult> seen;
    future->getFuture().then([&](const std::shared_ptr<JniResult>& result) {
        resolvingThread = std::this_thread::get_id();
        seen = result;
        resolved.countDown();
    });
    auto native = std::make_shared<JniResult>(true, "");
    future->complete(native, false);
    // Comes second and must be ignored, even though the first result may not have been delivered
    // yet.
    future->complete(std::make_shared<JniResult>(false, "{}"), false);
    ASSERT_TRUE(resolved.wait());
    // Compares pointers: the continuation gets the very object passed to complete(), not an equal
    // one.
    EXPECT_EQ(seen, native);
    EXPECT_NE(resolvingThread, std::this_thread::get_id());
}

TEST_F(JniFutureTest, ANativeCompletionOnTheExecutorResolvesThereAndThen) {
    auto future = std::make_shared<JniFuture>(executor_);
    std::thread::id resolvingThread;
    future->getFuture().then([&](const std::shared_ptr<JniResult>&) { resolvingThread = std::this_thread::get_id(); });
    Latch done(1);
    std::thread::id completingThread;
    bool resolvedInside = false;
    executor_->post([&] {
        completingThread = std::this_thread::get_id();
        future->complete(std::make_shared<JniResult>(true, ""), true);
        // Read directly after complete() returns. A resolution merely queued for later would leave
        // resolvingThread at its default id, which equals no running thread.
        resolvedInside = resolvingThread == completingThread;
        done.countDown();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(resolvedInside);
}

TEST_F(JniFutureTest, RacingCompletionsResolveOnce) {
    for (int round = 0; round < 50; ++round) {
        auto future = std::make_shared<JniFuture>(executor_);
        std::atomic<int> resolutions{0};
        Latch resolved(1);
        future->getFuture().then([&](const std::shared_ptr<JniResult>&) {
            ++resolutions;
            resolved.countDown();
        });
        // Holds the three racers until all have arrived, so that their complete() calls fall close
        // together. Racer 0 alone passes true, which pits both values of the flag against each
        // other.
        Latch start(3);
        std::vector<std::thread> racers;
        for (int i = 0; i < 3; ++i) {
            racers.emplace_back([&, i] {
                start.arriveAndWait();
                future->complete(std::make_shared<JniResult>(i == 0, ""), i == 0);
            });
        }
        for (auto& racer : racers) racer.join();
        ASSERT_TRUE(resolved.wait());
        // Releases the future before counting, so that a wrong extra resolution by the destructor
        // would be counted too.
        future.reset();
        EXPECT_EQ(resolutions.load(), 1);
    }
}

TEST_F(JniFutureTest, DroppedUnfinishedItResolvesAsCancelledOnTheDroppingThread) {
    auto future = std::make_shared<JniFuture>(executor_);
    std::shared_ptr<JniResult> seen;
    std::thread::id resolvingThread;
    future->getFuture().then([&](const std::shared_ptr<JniResult>& result) {
        seen = result;
        resolvingThread = std::this_thread::get_id();
    });
    // Drops the last reference, so the destructor runs here and resolves before reset() returns.
    // That is why no latch is needed before reading seen.
    future.reset();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->isSuccess());
    EXPECT_EQ(seen->json, R"({"reason":"Cancelled"})");
    EXPECT_EQ(seen->response, nullptr);
    EXPECT_EQ(resolvingThread, std::this_thread::get_id());
}

TEST_F(JniFutureTest, WithoutAnExecutorAResultIsDroppedAndTheFutureStaysOpen) {
    auto gone = std::make_shared<RecordingExecutor>(1);
    auto future = std::make_shared<JniFuture>(gone);
    // The test gives up its reference before the completion, which then finds no executor to
    // resolve on and must not run the continuation on the caller's thread instead.
    gone.reset();
    bool ran = false;
    future->getFuture().then([&](const std::shared_ptr<JniResult>&) { ran = true; });
    future->complete(std::make_shared<JniResult>(true, ""), false);
    // Completed already: the destructor does not cancel either.
    future.reset();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qrx::plexwire
