#include "foundation/BriefMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/Latch.h"

namespace qrx {
namespace {

TEST(BriefMutex, ThreadsTakingItAtOnceNeverOverlap) {
    BriefMutex mutex;
    long counted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<BriefMutex> lock(mutex);
                ++counted;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counted, 4 * 20000);
}

// Whether the second thread is still retrying or already asleep, it gets the
// mutex only once the holder lets go, and then sees what the holder wrote.
TEST(BriefMutex, ATakerWaitsForTheHolderHoweverLongItHolds) {
    BriefMutex mutex;
    testing::Latch started(1);
    bool written = false;
    bool seen = false;
    mutex.lock();
    std::thread taker([&] {
        started.countDown();
        std::lock_guard<BriefMutex> lock(mutex);
        seen = written;
    });
    ASSERT_TRUE(started.wait());
    written = true;
    mutex.unlock();
    taker.join();
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qrx
