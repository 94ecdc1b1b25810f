/*
 * Checks that one ZMHTTPRequester shared by several threads answers each read and keeps the number
 * of GETs low through its cache. The fixture puts a fake messaging service behind a fake transport
 * and gives the requester a pool to answer on. Four threads start together and mix three kinds of
 * read, while their callbacks count answers and failures and a latch holds the test back until the
 * full number has come in.
 */
#include "messaging/data/ZMHTTPRequester.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "messaging/data/IZMUserDescriptor.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/messaging/data/requesterConfig.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/Latch.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"

namespace qrx {
namespace {

using testing::FakeTesselService;
using testing::Latch;
using testing::MessagingService;
using testing::TestPlexwire;

constexpr int kCallers = 4;
constexpr int kReadsEach = 30;

class ZMHTTPRequesterThreadsTest : public ::testing::Test {
protected:
    ZMHTTPRequesterThreadsTest() {
        fake->addService(messaging->host(), messaging);
        messaging->addUser({"alice", "Alice"});
        messaging->addUser({"bob", "Bob"});
        messaging->addConversation({"CH1", "", "General", "{}", "private", "active", "me", {"me", "alice"}, 3, nullptr});
    }
    // The requester is released while the pool it was given for its answers is still running; only
    // then is the pool stopped.
    ~ZMHTTPRequesterThreadsTest() override {
        requester.reset();
        pool->stop();
    }

    // Members are initialised in this order and later ones use earlier ones: the fake needs the
    // pool, and the requester's initialiser reads client, plexwire, messaging and pool, so it has
    // to stay last.
    std::shared_ptr<executors::ThreadedExecutor> pool = std::make_shared<executors::ThreadedExecutor>(4, "reads");
    std::shared_ptr<FakeTesselService> fake = std::make_shared<FakeTesselService>(pool);
    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(fake->tesselService());
    std::shared_ptr<TestPlexwire> plexwire = TestPlexwire::attach(fake);
    std::shared_ptr<testing::FakeClientInternal> client = std::make_shared<testing::FakeClientInternal>();
    std::shared_ptr<ZMHTTPRequester> requester = [this] {
        return std::make_shared<ZMHTTPRequester>(
            nullptr, client, plexwire,
            testing::requesterConfig(*messaging, 60, std::make_shared<ZMResultsExecutor>(pool)));
    }();
};

// Callers on several threads and answers on the pool's: each read answered
// once and successfully, and a key costs no GET per reader.
TEST_F(ZMHTTPRequesterThreadsTest, ReadsFromManyThreadsAreEachAnsweredOnce) {
    Latch answered(kCallers * kReadsEach);
    std::atomic<int> answers{0};
    std::atomic<int> failures{0};
    // Callbacks may run at the same time on different pool threads, hence the atomics. The
    // countdown comes last, so that both counters already include the awaited answers when wait
    // returns.
    const auto note = [&](const std::shared_ptr<IZMResult>& result, bool value) {
        if (!result->isSuccessful() || !value) ++failures;
        ++answers;
        answered.countDown();
    };
    // Holds the callers back until the fourth has arrived, so that their first reads overlap.
    Latch start(kCallers);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            start.arriveAndWait();
            for (int i = 0; i < kReadsEach; ++i) {
                // Adding t shifts the pattern per thread: caller 0 starts with alice, caller 1
                // with bob, caller 2 with the count. Thirty reads make ten of each kind, so CH1 is
                // read 40 times in all against a limit of five GETs.
                switch ((i + t) % 3) {
                    case 0:
                        requester->requestUser("alice", [&](auto result, auto user) { note(result, user != nullptr); });
                        break;
                    case 1:
                        requester->requestUser("bob", [&](auto result, auto user) { note(result, user != nullptr); });
                        break;
                    default:
                        requester->requestPublicChannelIntAttribute(
                            "participants_count", "CH1",
                            [&](auto result, optional<int32_t> count) { note(result, count == 2); });
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    ASSERT_TRUE(answered.wait());
    EXPECT_EQ(answers.load(), kCallers * kReadsEach);
    EXPECT_EQ(failures.load(), 0);
    // One GET per key, and at most one more for each caller that missed the
    // cache just before the answer was stored.
    EXPECT_LE(messaging->getCount(messaging->conversationUrl("CH1")), size_t(1 + kCallers));
}

}  // namespace
}  // namespace qrx
