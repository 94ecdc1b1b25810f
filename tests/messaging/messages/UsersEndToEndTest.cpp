/*
 * Takes one user from subscription to edit through the real registry, requester, data map and sync
 * client, with simulated services answering at the far end. The fixture joins two clients: the
 * sync client of the base fixture, which the data maps use, and the messaging client, which
 * records user events. Work moves on when settle() runs, so the checks on answers and events come
 * after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMHTTPRequester.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMUsers.h"
#include "tests/messaging/data/requesterConfig.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/sync/entities/EntityClientTest.h"

// The registry and its users over the real data map and sync client, against
// the simulated messaging and Tessel services.
namespace qrx::testing {
namespace {

using ::testing::ElementsAre;

class UsersEndToEndTest : public EntityClientTest {
protected:
    UsersEndToEndTest() : EntityClientTest(true) {
        service->addService(messaging->host(), messaging);
        messaging->addUser({"alice", "Alice", R"({"a":1})", true, false});
        client->executor = executor;
        client->transport = plexwire;
        // The qualified name picks the base fixture's sync client; plain client is the messaging
        // client declared below, which hides it.
        factory->useSyncClient(EntityClientTest::client);
        ZMHTTPRequesterConfig config = requesterConfig(*messaging, 5, results);
        // Copied out before config is moved into the requester.
        const ZUri usersUrl = config.usersUrl;
        requester = std::make_shared<ZMHTTPRequester>(factory, client, plexwire, std::move(config));
        users = std::make_shared<ZMUsers>(factory, results, client, requester, 2, usersUrl, "me");
        // Set last, because the registry is itself built with this client.
        client->users = users;
    }
    ~UsersEndToEndTest() override {
        // Done in the destructor body, while the members and the base fixture still exist, and
        // then settled so that queued work finds them alive.
        if (users) users->deinitialize();
        requester->shutdown();
        settle();
    }

    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(service->tesselService());
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<TestObjectsFactory> factory = std::make_shared<TestObjectsFactory>();
    std::shared_ptr<UserEventsClient> client = std::make_shared<UserEventsClient>();
    std::shared_ptr<ZMHTTPRequester> requester;
    std::shared_ptr<ZMUsers> users;
};

TEST_F(UsersEndToEndTest, AUserSubscribesReadsItsMapAndSeesItsOwnEditArrive) {
    std::shared_ptr<IZMUser> alice;
    users->getAndSubscribeUser("alice", [&](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUser> user) {
        EXPECT_EQ(result->getCode(), 200);
        alice = user;
    });
    settle();
    ASSERT_TRUE(alice);
    EXPECT_TRUE(alice->isSubscribed());
    EXPECT_EQ(alice->getFriendlyName(), "Alice");
    EXPECT_EQ(alice->getAttributes(), R"({"a":1})");
    EXPECT_TRUE(alice->isOnline());
    EXPECT_FALSE(alice->isNotifiable());
    // Drops the events of the subscription, so the last check sees just those of the edit.
    client->clear();

    std::vector<int32_t> edits;
    alice->setFriendlyName("Alicia", [&](std::shared_ptr<IZMResult> result) { edits.push_back(result->getCode()); });
    settle();
    EXPECT_THAT(edits, ElementsAre(200));
    EXPECT_EQ(alice->getFriendlyName(), "Alicia");
    // The edit is told once, as kind 0.
    EXPECT_THAT(client->events(), ElementsAre("updated alice 0"));
}

}  // namespace
}  // namespace qrx::testing
