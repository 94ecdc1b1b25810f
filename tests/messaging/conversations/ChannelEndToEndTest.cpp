/*
 * Runs ZMChannel through loading, commands, joining, removal and read reports, and compares what
 * the channel returns with what the simulated service has stored. A command goes to the service,
 * and its effect comes back through the channel's document; a second writer changes the service
 * directly to show that outside changes arrive the same way. Loading stops once the document is
 * there until the test moves both fake collections to their initialised state. Callback answers
 * and client events are kept as strings, so their order can be checked too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/constants.h"
#include "messaging/conversations/ZMChannel.h"
#include "messaging/data/ZMHTTPRequester.h"
#include "tests/messaging/conversations/ChannelTest.h"
#include "tests/messaging/data/requesterConfig.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/sync/entities/EntityClientTest.h"

// A conversation over the real sync client, against the simulated messaging
// and Tessel services; its participants and messages stay fakes.
namespace qrx::testing {
namespace {

using ::testing::ElementsAre;

class ChannelEndToEndTest : public EntityClientTest {
protected:
    // CH1 is a conversation the user has already joined, with an entry of its own. CH2 is public
    // and has neither participants nor an entry for the user, which makes it the one to join.
    ChannelEndToEndTest() : EntityClientTest(true) {
        service->addService(messaging->host(), messaging);
        MessagingConversation general;
        general.sid = "CH1";
        general.friendlyName = "General";
        general.uniqueName = "general";
        general.participants = {"me", "other"};
        MessagingEntry joined;
        joined.status = "joined";
        messaging->addConversation(general, joined);
        MessagingConversation lobby;
        lobby.sid = "CH2";
        lobby.friendlyName = "Lobby";
        lobby.type = "public";
        messaging->addConversation(lobby);
    }
    // Lets go of the channel before the factory it was made with, while the executor and the
    // clients of the base fixture still exist.
    ~ChannelEndToEndTest() override {
        channel.reset();
        factory.reset();
    }

    // No typing indicator is passed, as these tests do not report typing.
    std::shared_ptr<ZMChannel> make(const std::string& sid) {
        return std::make_shared<ZMChannel>(factory, messagingClient, ZUri(messaging->conversationUrl(sid)),
                                           ZUri(messaging->userConversationUrl(sid)), nullptr, requester, channels,
                                           results);
    }
    // Lets commands, their pushes and the document's events all happen.
    void settleAll() {
        for (int i = 0; i < 5; ++i) settle();
    }
    // Loading halts at the collections step because the fake members and messages do not progress
    // by themselves. Moving both of them completes it, and the init handler is answered.
    void initializeJoined() {
        channel->setSid("CH1");
        channel->initialize(answers.handler("init"));
        settleAll();
        ASSERT_EQ(channel->getChannelState(), StateChannelCollectionsInitializing);
        factory->members->moveTo(StateMembersInitialized);
        factory->messages->moveTo(StateMessagesInitialized);
        settleAll();
        ASSERT_EQ(channel->getChannelState(), StateChannelCollections);
    }

    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(service->tesselService());
    std::shared_ptr<RecordingClient> messagingClient = std::make_shared<RecordingClient>(executor, plexwire);
    std::shared_ptr<FakeObjectsFactory> factory = std::make_shared<FakeObjectsFactory>(client);
    std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>();
    std::shared_ptr<RecordingChannels> channels = std::make_shared<RecordingChannels>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    // Declared after the fields that make() reads, because they must be built before this
    // initialiser runs.
    std::shared_ptr<ZMChannel> channel = make("CH1");
    Answers answers;
};

// The roster name from the document has to reach the members before they are initialised, which
// the recorded order shows.
TEST_F(ChannelEndToEndTest, AJoinedConversationLoadsItsDocumentAndFollowsAnotherWritersChanges) {
    initializeJoined();
    EXPECT_THAT(answers.list, ElementsAre("init 200,200,,channel"));
    EXPECT_EQ(channel->getFriendlyName(), "General");
    EXPECT_EQ(channel->getUniqueName(), "general");
    EXPECT_EQ(channel->getState(), 1);
    EXPECT_THAT(factory->members->calls.calls(), ElementsAre("name(CH1.roster)", "initialize"));
    EXPECT_THAT(messagingClient->events.calls(), ElementsAre("sync(1)", "added", "sync(3)"));

    // These changes bypass the channel, so they can only become visible through its document.
    messaging->secondWriter().rename("CH1", "Renamed");
    messaging->secondWriter().setState("CH1", "closed");
    settleAll();
    EXPECT_EQ(channel->getFriendlyName(), "Renamed");
    EXPECT_EQ(channel->getState(), 3);
    const auto events = messagingClient->events.calls();
    // An update of kind 4 must be reported exactly once, while kind 8 may be repeated, hence the
    // looser check on the next line.
    EXPECT_EQ(std::count(events.begin(), events.end(), "updated(4)"), 1);
    EXPECT_GE(std::count(events.begin(), events.end(), "updated(8)"), 1);
}

// Both commands are issued before anything runs. They must be answered in the order they were
// given, and the stored level for 1 is "muted".
TEST_F(ChannelEndToEndTest, CommandsChangeTheServiceAndComeBackThroughTheDocument) {
    initializeJoined();
    channel->setFriendlyName("Team", answers.result("rename"));
    channel->setNotificationLevel(1, answers.result("mute"));
    settleAll();
    EXPECT_EQ(messaging->conversation("CH1")->friendlyName, "Team");
    EXPECT_EQ(messaging->entry("CH1")->notificationLevel, "muted");
    EXPECT_EQ(channel->getFriendlyName(), "Team");
    EXPECT_THAT(answers.list, ElementsAre("init 200,200,,channel", "rename 200,200,", "mute 200,200,"));

    channel->leave(answers.result("leave"));
    settleAll();
    EXPECT_EQ(channel->getStatus(), 2);
    const auto participants = messaging->conversation("CH1")->participants;
    EXPECT_EQ(std::count(participants.begin(), participants.end(), "me"), 0);
    // Finding the prefix at position 0 means that the answer starts with it. Any status beginning
    // with 2 passes, and the code and message are left open.
    EXPECT_EQ(answers.list.back().rfind("leave 2", 0), 0u) << answers.list.back();
}

// The service takes the join at once, but the caller's answer is held back until the conversation
// is fully loaded.
TEST_F(ChannelEndToEndTest, AJoinOfAConversationNotYetTakenPartInIsAnsweredOnceItIsLoaded) {
    channel = make("CH2");
    channel->setSid("CH2");
    channel->join(answers.result("join"));
    settleAll();
    EXPECT_EQ(channel->getStatus(), 1);
    const auto participants = messaging->conversation("CH2")->participants;
    EXPECT_EQ(std::count(participants.begin(), participants.end(), "me"), 1);
    // The status is already 1 and the user is already a participant, yet the callback has not run.
    EXPECT_TRUE(answers.list.empty());
    // Stands in for the conversation list, which is a fake here and does not start the loading
    // itself.
    channel->initialize(1, false);
    settleAll();
    factory->members->moveTo(StateMembersInitialized);
    factory->messages->moveTo(StateMessagesInitialized);
    settleAll();
    EXPECT_THAT(answers.list, ElementsAre("join 200,200,"));
    EXPECT_EQ(channel->getType(), 0);
}

// The document is deleted before the channel tries to open it. The waiting init handler gets the
// removal error and a null channel, and a join made after the shutdown is answered with the same
// error. The client hears of the deletion once, not again for the late join.
TEST_F(ChannelEndToEndTest, AChannelDocumentThatIsGoneShutsTheConversationDown) {
    messaging->secondWriter().deleteChannelDocument("CH1");
    channel->setSid("CH1");
    channel->initialize(answers.handler("init"));
    settleAll();
    EXPECT_EQ(channel->getChannelState(), StateShutdown);
    EXPECT_THAT(channels->calls.calls(), ElementsAre("removed(CH1)", "synchronized(CH1)"));
    channel->join(answers.result("join"));
    settleAll();
    // Status 0, code 102 and the message, in the form in which Answers writes a result.
    const std::string removal = "0,102," + messaging::kConversationLeftMessage;
    EXPECT_THAT(answers.list, ElementsAre("init " + removal + ",null", "join " + removal));
    const auto events = messagingClient->events.calls();
    EXPECT_EQ(std::count(events.begin(), events.end(), "deleted"), 1);
}

TEST_F(ChannelEndToEndTest, TheHorizonReportsTheReadPositionAndCachesTheUnreadCount) {
    // The real requester, so that the count the report brings back is what a
    // later read of the conversation's unread count gets without a request.
    auto cached = std::make_shared<ZMHTTPRequester>(nullptr, messagingClient, plexwire,
                                                    requesterConfig(*messaging, 60, results));
    MessagingConversation busy;
    busy.sid = "CH3";
    busy.participants = {"me"};
    // Message indexes run from 0 to 9, so a read position of 6 leaves 7, 8 and 9 unread, the 3
    // expected below.
    busy.messagesCount = 10;
    MessagingEntry joined;
    joined.status = "joined";
    messaging->addConversation(busy, joined);
    auto horizon = std::make_shared<ZMConsumptionHorizon>(messagingClient, ZUri(messaging->userConversationUrl("CH3")),
                                                          "CH3", results, cached);
    // The entry has no read position yet, so the answer is a success without a count, written as
    // "none".
    cached->requestUserChannelIntAttribute("unread_messages_count", "CH3", answers.count("before"));
    settleAll();
    horizon->add(6, answers.count("read"));
    settleAll();
    EXPECT_EQ(messaging->entry("CH3")->lastReadMessageIndex, optional<int64_t>(6));
    cached->requestUserChannelIntAttribute("unread_messages_count", "CH3", answers.count("after"));
    settleAll();
    EXPECT_THAT(answers.list, ElementsAre("before 200,200,,none", "read 200,200,,3", "after 200,200,,3"));
    // Only the first read fetched the entry. A second GET would mean that the count from the
    // report had not been kept.
    EXPECT_EQ(messaging->getCount(messaging->userConversationUrl("CH3")), 1u);
    cached->shutdown();
}

}  // namespace
}  // namespace qrx::testing
