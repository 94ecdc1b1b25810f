#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/stateNames.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMemberOptions.h"
#include "messaging/messages/ZMMembers.h"
#include "tests/messaging/data/StubChannel.h"
#include "tests/messaging/messages/MemberFakes.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/sync/entities/EntityClientTest.h"

// The participants over the real data map and sync client, against the
// simulated messaging and Tessel services: the commands change the roster
// map, and its events change the participants.
namespace qrx::testing {
namespace {

using ::testing::ElementsAre;

class MembersEndToEndTest : public EntityClientTest {
protected:
    MembersEndToEndTest() : EntityClientTest(true) {
        service->addService(messaging->host(), messaging);
        messaging->setFailureHandler([this](const std::string& failure) { failures.push_back(failure); });
        MessagingConversation conversation;
        conversation.participants = {"me", "alice"};
        sid = messaging->addConversation(conversation);
        client->executor = executor;
        client->transport = plexwire;
        factory->useSyncClient(EntityClientTest::client);
        channel = std::make_shared<StubChannel>(sid);
        members = std::make_shared<ZMMembers>(factory, client, channel,
                                              ZUri(messaging->conversationUrl(sid)).withPathSegment("Participants"),
                                              results, sid);
        channel->setMembers(members);
        members->setMapName(messaging->rosterName(sid));
    }
    ~MembersEndToEndTest() override {
        members->shutdown(ZErrorInfo(0, 101, "Shutdown in progress"));
        settle();
    }

    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(service->tesselService());
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<TestObjectsFactory> factory = std::make_shared<TestObjectsFactory>();
    std::shared_ptr<MemberEventsClient> client = std::make_shared<MemberEventsClient>();
    std::string sid;
    std::shared_ptr<StubChannel> channel;
    std::shared_ptr<ZMMembers> members;
    std::vector<std::string> failures;
    MemberAnswers answers;
};

TEST_F(MembersEndToEndTest, AddedEditedAndRemovedParticipantsFollowTheRoster) {
    members->initialize();
    settle();
    ASSERT_EQ(members->getCollectionState(), StateMembersInitialized);
    ASSERT_TRUE(members->getMember("alice"));
    const std::string aliceSid = members->getMember("alice")->getSid();
    EXPECT_FALSE(aliceSid.empty());
    EXPECT_EQ(members->getMemberBySid(aliceSid), members->getMember("alice"));
    EXPECT_EQ(members->getMembersList().size(), 2u);

    ZMemberOptions bob;
    bob.setType(1);
    bob.setIdentity("bob");
    members->add(bob, answers.member());
    ZMemberOptions phone;
    phone.setType(2);
    phone.setAddress("+15550001");
    phone.setProxyAddress("+15550002");
    members->add(phone, answers.member());
    settle();
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].rfind("200/200 -> bob/", 0), 0u) << answers.seen[0];
    EXPECT_EQ(answers.seen[1], "200/200");
    const std::shared_ptr<IZMember> added = members->getMember("bob");
    ASSERT_TRUE(added);
    EXPECT_EQ(added, answers.members[0]);
    const std::string bobSid = added->getSid();
    ASSERT_FALSE(bobSid.empty());
    EXPECT_EQ(added->getType(), optional<std::string>("chat"));
    EXPECT_EQ(members->getMembersList().size(), 4u);
    const std::vector<std::string> events = client->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "added bob/" + bobSid);
    EXPECT_EQ(events[1].rfind("added /MB", 0), 0u) << events[1];
    client->clear();

    answers.seen.clear();
    added->setAttributes(R"({"role":"owner"})", answers.result());
    settle();
    EXPECT_THAT(answers.seen, ElementsAre("200/200"));
    EXPECT_EQ(added->getAttributes(), R"({"role":"owner"})");
    EXPECT_THAT(client->events(), ElementsAre("updated bob/" + bobSid + " 2"));
    client->clear();

    answers.seen.clear();
    added->remove(answers.result());
    settle();
    EXPECT_THAT(answers.seen, ElementsAre("204/0"));
    EXPECT_THAT(client->events(), ElementsAre("deleted bob/" + bobSid));
    EXPECT_FALSE(members->getMember("bob"));
    EXPECT_EQ(members->getMembersList().size(), 3u);
    EXPECT_THAT(failures, ::testing::IsEmpty());
}

}  // namespace
}  // namespace qrx::testing
