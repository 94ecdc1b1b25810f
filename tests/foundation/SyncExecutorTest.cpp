/*
 * Checks that the executor runs a posted function on the calling thread before post returns, hands
 * out only expired timers and strands, and is one shared instance, reached through a weak pointer
 * that each test locks first.
 */
#include "foundation/SyncExecutor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace qrx::executors {
namespace {

TEST(SyncExecutor, PostRunsTheFunctionBeforeReturning) {
    auto executor = Sync::instance().lock();
    ASSERT_TRUE(executor);
    std::thread::id ranOn;
    EXPECT_TRUE(executor->post([&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SyncExecutor, HasNoTimersOrStrands) {
    auto executor = Sync::instance().lock();
    EXPECT_TRUE(executor->createTimer().expired());
    EXPECT_TRUE(executor->createStrand().expired());
    executor->removeTimer({});
    executor->removeStrand({});
}

TEST(SyncExecutor, OneInstanceAndOneEventLoopForEveryCaller) {
    std::shared_ptr<AbstractExecutor> fromThread;
    // Joining first makes the plain pointer written by the other thread readable here.
    std::thread([&] { fromThread = Sync::instance().lock(); }).join();
    auto executor = Sync::instance().lock();
    EXPECT_EQ(fromThread, executor);
    EXPECT_EQ(&executor->ioContext(), &fromThread->ioContext());
}

TEST(SyncExecutor, AnEmptyFunctionRaisesBadFunctionCall) {
    // The exception leaves post itself, since the function runs inside the call.
    EXPECT_THROW(Sync::instance().lock()->post(std::function<void()>()), std::bad_function_call);
}

}  // namespace
}  // namespace qrx::executors
