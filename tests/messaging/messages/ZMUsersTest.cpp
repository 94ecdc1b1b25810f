/*
 * Checks the registry that fetches users, keeps them in a bounded queue and holds the signed-in
 * user apart from it. A fetch makes a user for an identity it does not hold and subscribes the
 * held one again otherwise; a queue that has outgrown its limit first gives up its oldest entry.
 * The tests judge this by the list of subscribed users, the calls each fake map recorded and the
 * number of users the factory made. Answers to failed reads are posted to a manual executor and
 * show up once it runs.
 */
#include "messaging/messages/ZMUsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMUserDescriptor.h"
#include "tests/messaging/data/StubRequester.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Keeps each user read for the test to answer.
class FakeRequester final : public StubRequester {
public:
    // In the order asked. Answered reads stay in the list, so the second read of a test is at
    // index 1.
    std::vector<std::pair<std::string, UserCallback>> userReads;

    void requestUser(const std::string& identity, UserCallback callback) override {
        userReads.emplace_back(identity, std::move(callback));
    }
};

// Sorted, so that tests compare which users are held and not the order in which the registry lists
// them.
std::vector<std::string> identities(const std::list<std::shared_ptr<IZMUser>>& users) {
    std::vector<std::string> out;
    for (const auto& user : users) out.push_back(user->getIdentity());
    std::sort(out.begin(), out.end());
    return out;
}

class ZMUsersTest : public ::testing::Test {
protected:
    // Builds the registry from the fixture's current members, so a test that wants a new factory
    // or client must replace it before calling this. The signed-in identity is "me".
    void make(int32_t limit) {
        users = std::make_shared<ZMUsers>(factory, results, client, requester, limit,
                                          ZUri("https://messaging.example.com/v1/Users"), "me");
        // Client and registry refer to each other, so this link can be set only once the registry
        // exists.
        client->users = users;
    }
    // The user's first query ends: it is subscribed.
    void subscribed(const std::string& identity) {
        // Relies on fetch() below, which names a map after its user: A gets "A.info". A map named
        // by a descriptor is not found this way.
        auto map = factory->map(identity + ".info");
        // A failed assertion leaves just this helper; the calling test goes on.
        ASSERT_TRUE(map);
        for (const auto& user : users->getSubscribedUsers()) {
            if (user->getIdentity() == identity) std::dynamic_pointer_cast<ZMUser>(user)->onQueryDone(map, {}, 1);
        }
    }
    void fetch(const std::string& identity, IZMUser::SubscribeCallback callback = {}) {
        users->fetch(identity, identity + ".info", std::move(callback));
    }
    // Returns null when the registry no longer lists the identity.
    std::shared_ptr<IZMUser> queued(const std::string& identity) {
        for (const auto& user : users->getSubscribedUsers()) {
            if (user->getIdentity() == identity) return user;
        }
        return nullptr;
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<TestObjectsFactory> factory = std::make_shared<TestObjectsFactory>();
    std::shared_ptr<UserEventsClient> client = std::make_shared<UserEventsClient>();
    std::shared_ptr<FakeRequester> requester = std::make_shared<FakeRequester>();
    std::shared_ptr<ZMUsers> users;
    std::vector<std::string> answers;
};

// The size is checked before the new user is added. With limit 2, C arrives while two are queued
// and is let in; D arrives while three are queued, so A has to go.
TEST_F(ZMUsersTest, TheQueueHoldsOneMoreThanTheLimitAndEvictsTheOldest) {
    LogCapture capture;
    ScopedLogger logger{0};
    make(2);
    for (const char* identity : {"A", "B", "C"}) fetch(identity);
    EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"A", "B", "C"}));
    capture.sync();
    EXPECT_FALSE(capture.contains("users: queue full"));
    fetch("D");
    capture.sync();
    EXPECT_TRUE(capture.contains("users: queue full"));
    EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"B", "C", "D"}));
    // A was still waiting for its first query, and eviction detaches it from its map all the same.
    EXPECT_THAT(factory->map("A.info")->calls(), ElementsAre("open", "unsubscribe", "removeObserver"));
    EXPECT_THAT(factory->map("B.info")->calls(), ElementsAre("open"));
}

// With limit 0, A enters an empty queue, then B finds one entry, which is over the limit, and
// replaces it. A limit of -1 must end the same way.
TEST_F(ZMUsersTest, ANegativeLimitKeepsOneQueuedUserAsZeroDoes) {
    for (int32_t limit : {0, -1}) {
        SCOPED_TRACE(limit);
        // A new factory keeps the maps of the first round out of the second.
        factory = std::make_shared<TestObjectsFactory>();
        make(limit);
        fetch("A");
        fetch("B");
        EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"B"}));
    }
}

TEST_F(ZMUsersTest, AKnownIdentityIsSubscribedAgainAndTheSignedInUserStaysOutOfTheQueue) {
    make(2);
    EXPECT_EQ(users->getMyUser(), nullptr);
    fetch("A");
    // Once A is subscribed, the next fetch can answer at once, without a run of the executor.
    subscribed("A");
    fetch("A", [this](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUser> user) {
        answers.push_back(std::to_string(result->getCode()) + " " + user->getIdentity());
    });
    EXPECT_THAT(answers, ElementsAre("200 A"));
    EXPECT_EQ(factory->usersMade(), 1);

    users->fetchAndKeep("me", "me.info");
    ASSERT_TRUE(users->getMyUser());
    fetch("me");
    users->fetchAndKeep("me", "me.info");
    // Two users in all, A and me: the later fetches of "me", kept or not, found the one already
    // held.
    EXPECT_EQ(factory->usersMade(), 2);
    EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"A"}));
    EXPECT_THAT(factory->map("me.info")->calls(), ElementsAre("open"));
}

// With limit 1, the unsubscribe takes A off the list but leaves its queue entry, so the second
// fetch makes the queue old A, new A. B then pushes out the old entry, leaving new A, B, and C
// pushes out the new A.
TEST_F(ZMUsersTest, AnOldQueueEntryNeverEvictsTheUserFetchedAfterAnUnsubscribe) {
    make(1);
    fetch("A");
    subscribed("A");
    queued("A")->unsubscribe();
    EXPECT_EQ(queued("A"), nullptr);
    fetch("A");
    // Kept as a pointer, so the check after B's fetch shows it is the same object and not another
    // user named A.
    const auto again = queued("A");
    ASSERT_TRUE(again);
    fetch("B");  // the old entry of A leaves the queue
    EXPECT_EQ(queued("A"), again);
    EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"A", "B"}));
    fetch("C");  // now the new one's
    EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"B", "C"}));
}

TEST_F(ZMUsersTest, GetAndSubscribeUserFetchesByTheDescriptorAndAFailedReadMakesNoUser) {
    make(2);
    users->getAndSubscribeUser("ghost", [this](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUser> user) {
        answers.push_back(std::to_string(result->getCode()) + " " + (user ? user->getIdentity() : "null"));
    });
    ASSERT_EQ(requester->userReads.size(), 1u);
    // Answers the read by hand, on the stack where a real requester would call back.
    requester->userReads[0].second(std::make_shared<ZMResult>(404, 20404, "no such user"), nullptr);
    EXPECT_THAT(answers, IsEmpty());  // posted, not answered on the requester's stack
    executor->runPending();
    EXPECT_THAT(answers, ElementsAre("20404 null"));
    EXPECT_EQ(factory->usersMade(), 0);

    users->getAndSubscribeUser("bob", {});
    // The descriptor names the map itself, "bob.map", and the registry must take that name over.
    auto descriptor = std::make_shared<ZMUserDescriptor>(
        std::make_shared<ZMJson>(R"({"identity":"bob","sync_objects":{"user_info_map":"bob.map"}})"), client);
    requester->userReads[1].second(makeResult(200), descriptor);
    EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"bob"}));
    EXPECT_TRUE(factory->map("bob.map"));
}

TEST_F(ZMUsersTest, DeinitializeDetachesQueuedAndKeptUsers) {
    make(2);
    fetch("A");
    users->fetchAndKeep("me", "me.info");
    users->deinitialize();
    // Unlike an eviction, this removes the observer without unsubscribing the map.
    EXPECT_THAT(factory->map("A.info")->calls(), ElementsAre("open", "removeObserver"));
    EXPECT_THAT(factory->map("me.info")->calls(), ElementsAre("open", "removeObserver"));
}

// A user unsubscribing on one thread while the registry evicts it on another
// takes the two locks in opposite orders; neither waits for the other.
TEST_F(ZMUsersTest, AnUnsubscribeRacingAnEvictionEnds) {
    // Whether the two threads really overlap is a matter of timing, so the race is tried many
    // times.
    for (int round = 0; round < 200; ++round) {
        factory = std::make_shared<TestObjectsFactory>();
        client = std::make_shared<UserEventsClient>();
        // With limit 0 the fetch of B evicts A, which sets the eviction against the unsubscribe.
        make(0);
        fetch("A");
        subscribed("A");
        const auto a = queued("A");
        // Two arrivals, one for each thread, so that neither starts before the other is ready.
        Latch start(2);
        std::thread unsubscriber([&] {
            start.arriveAndWait();
            a->unsubscribe();
        });
        start.arriveAndWait();
        fetch("B");
        unsubscriber.join();
        // Whichever thread gets there first, the client hears of the end of A's subscription once.
        EXPECT_THAT(client->events(), ElementsAre("subscribed A", "unsubscribed A"));
        EXPECT_EQ(identities(users->getSubscribedUsers()), (std::vector<std::string>{"B"}));
    }
}

}  // namespace
}  // namespace qrx::testing
