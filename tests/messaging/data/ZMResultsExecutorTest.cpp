/*
 * Checks how ZMResultsExecutor delivers results: each post form queues a task on the executor, and
 * the callback runs later with the result and any extra values. Most tests use a ManualExecutor,
 * where nothing runs until runPending is called, so the state before and after delivery can be
 * compared. The last one uses real threads to check where callbacks run.
 */
#include "messaging/data/ZMResultsExecutor.h"

#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "tests/support/Latch.h"
#include "tests/support/ManualExecutor.h"

namespace qrx {
namespace {

using testing::ManualExecutor;

class ZMResultsExecutorTest : public ::testing::Test {
protected:
    // This is the owning reference the tests rely on: resetting it destroys the executor, even
    // though results was built from it.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    ZMResultsExecutor results{executor};
    std::vector<std::shared_ptr<IZMResult>> received;
    ZMResultCallback record = [this](std::shared_ptr<IZMResult> result) { received.push_back(std::move(result)); };
};

TEST_F(ZMResultsExecutorTest, CallbackRunsLaterOnTheEventLoop) {
    const auto result = makeResult(200);
    results.postResult(record, result);
    results.postResultCode(record, 102);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(executor->runPending(), 2u);
    ASSERT_EQ(received.size(), 2u);
    // Compares pointers: postResult delivers the very object it was given, not a copy.
    EXPECT_EQ(received[0], result);
    EXPECT_EQ(received[1]->getStatus(), 102);
    EXPECT_EQ(received[1]->getCode(), 102);
}

TEST_F(ZMResultsExecutorTest, EveryFormCarriesTheValuesAfterTheResult) {
    using Page = std::list<std::string>;
    std::vector<std::string> seen;
    const ZMCallback<std::string, Page> callback = [&](std::shared_ptr<IZMResult> result, std::string next, Page page) {
        std::ostringstream text;
        text << *result << "|" << next << "|" << page.size();
        seen.push_back(text.str());
    };
    Page page{"a", "b"};
    results.postResult(callback, makeResult(200), "t1", page);
    results.postResultCopy(callback, ZMResult(404, 20404, "gone"), "t2", page);
    results.postErrorResult(callback, ZErrorInfo(202, 1, "https://x"), "", Page{});
    page.clear();  // the task holds copies
    executor->runPending();
    // The third entry starts with "1  " because an error with status 202 is turned into a result
    // with status 0, which prints as an empty place. The page sizes are still 2 although page was
    // cleared before the tasks ran.
    EXPECT_EQ(seen, (std::vector<std::string>{"200 200 |t1|2", "20404 404 gone|t2|2", "1  https://x||0"}));
}

TEST_F(ZMResultsExecutorTest, EmptyCallbackPostsNothing) {
    results.postResult(ZMResultCallback(), makeResult(200));
    results.postResultCode(ZMResultCallback(), 200);
    results.postResultCopy(ZMCallback<int>(), ZMResult(0, 1, ""), 5);
    results.postErrorResult(ZMResultCallback(), ZErrorInfo(0, 1, "x"));
    EXPECT_EQ(executor->runPending(), 0u);
}

TEST_F(ZMResultsExecutorTest, NothingRunsOnceTheExecutorIsGone) {
    auto alive = std::make_shared<int>(0);
    // The callback captures alive by value, so after the test drops its own pointer, watch shows
    // whether the queued callback still exists.
    std::weak_ptr<int> watch = alive;
    bool called = false;
    results.postResult(ZMResultCallback([&called, alive](std::shared_ptr<IZMResult>) { called = true; }),
                       makeResult(200));
    alive.reset();
    ASSERT_FALSE(watch.expired());  // queued, holding its callback
    executor.reset();
    EXPECT_TRUE(watch.expired());  // dropped unrun with the event loop
    EXPECT_FALSE(called);
    results.postResultCode(record, 200);  // no executor to post to: dropped
    EXPECT_TRUE(received.empty());
}

TEST(ZMResultsExecutorThreads, CallbackNeverRunsOnThePostingThread) {
    auto executor = std::make_shared<executors::ThreadedExecutor>(2, "results");
    ZMResultsExecutor results(executor);
    testing::Latch done(8);
    // Each task writes only the slot of its own index, so the vectors need no lock. They are read
    // after the joins and the latch, when the writes are done.
    std::vector<std::thread::id> threads(8);
    std::vector<std::thread::id> posterThreads(8);
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i) {
        posters.emplace_back([&, i] {
            posterThreads[i] = std::this_thread::get_id();
            // The index travels as an extra value of the post, since the poster's own i may be
            // gone by the time the callback runs.
            results.postResultCode(ZMCallback<int>([&](std::shared_ptr<IZMResult> result, int index) {
                                       EXPECT_TRUE(result->isSuccessful());
                                       threads[index] = std::this_thread::get_id();
                                       done.countDown();
                                   }),
                                   200, i);
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(done.wait());
    executor->stop();
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(threads[i], posterThreads[i]);
        // A default id would mean that the callback for this slot never ran, which the comparison
        // above could not show.
        EXPECT_NE(threads[i], std::thread::id());
    }
}

}  // namespace
}  // namespace qrx
