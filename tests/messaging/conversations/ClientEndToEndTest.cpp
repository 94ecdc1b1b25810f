/*
 * Drives a messaging client from sign-in to shutdown on a manually advanced executor, so that a
 * test decides when replies, pushes and timers get their turn. The fixture fills the simulated
 * service with three conversations, a test starts the client, and settle() lets the exchange play
 * out. Outcomes are read from both ends: the listener's text lines and the client's objects on one
 * side, the service's stored state on the other. Changes by somebody else go in through the second
 * writer. Queued replies and held pushes bend the order of events, and must be set up before the
 * traffic they are meant to catch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/conversations/IZMCollectionsMaker.h"
#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/messages/createMessagingClient.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/IZMessages.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/messaging/conversations/StandInMaker.h"
#include "tests/messaging/messages/MessagesFakes.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"

// The client as the creation thread assembles it, over the real sync client,
// against the simulated messaging and Tessel services; messages, participants
// and users are stand-ins unless a test starts the client with the real ones.
namespace qrx::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Must not begin with the messaging service's address: the rejoin test picks out the sync requests
// as those whose URL does not start with it.
const std::string kTessel = "https://tessel.example.com";

class ClientEndToEndTest : public ::testing::Test {
protected:
    // Routing, both service addresses and the user's three memberships are in place before a test
    // starts the client, so its first load already finds CH1 to CH3. The failure handler turns
    // whatever the messaging service reports as a failure into a test failure, even in tests that
    // assert nothing about it.
    ClientEndToEndTest() {
        fake->addService(messaging->host(), messaging);
        messaging->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
        configuration->set(config_keys::kChatServiceAddr, messaging->settings().address);
        configuration->set(config_keys::kDataServiceAddr, kTessel);
        // Applies to requests that find no queued reply; a test that needs a stalled or refused
        // request overrides it or queues its own.
        fake->setDefaultReply(FakeTesselService::Reply::served());
        ZMClient::registerNotificationTypes(plexwire);
        for (const char* sid : {"CH1", "CH2", "CH3"}) {
            MessagingConversation conversation;
            conversation.sid = sid;
            conversation.friendlyName = std::string("Room ") + sid;
            conversation.participants = {"me", "other"};
            MessagingEntry joined;
            joined.status = "joined";
            messaging->addConversation(conversation, joined);
        }
    }
    // The client is null when a test ended before starting it. Shutdown comes before runPending()
    // so that work it leaves on the executor still runs while the fakes exist, since the members
    // are destroyed only after this body.
    ~ClientEndToEndTest() override {
        if (client) client->shutdown();
        executor->runPending();
        executor->stop();
    }

    void start() {
        client = createMessagingClient(executor, "token", "test platform", listener, configuration, push, plexwire, maker,
                                       [this](std::shared_ptr<IZMResult> result) { started.push_back(result); });
    }
    // Differs from start() only in passing no maker, which selects the overload that brings the
    // real collections.
    void startWithRealCollections() {
        client = createMessagingClient(executor, "token", "test platform", listener, configuration, push, plexwire,
                                       [this](std::shared_ptr<IZMResult> result) { started.push_back(result); });
    }
    // Ten rounds make 5 seconds of executor time, settle(1) half a second and settle(30) 15
    // seconds. Advancing in steps gives work posted in one round a chance to run in the next.
    void settle(int rounds = 10) {
        for (int i = 0; i < rounds; ++i) executor->advance(500ms);
    }
    // Keeps the listener's order. Searching backwards from position 0 can match only at the start,
    // so "sync 1" is kept and "channelUpdated CH2 4" is dropped.
    std::vector<std::string> syncEvents() const {
        std::vector<std::string> events;
        for (const auto& text : listener->texts()) {
            if (text.rfind("sync ", 0) == 0) events.push_back(text);
        }
        return events;
    }
    // One more conversation of the user's, after the start.
    void addJoinedConversation(const std::string& sid) {
        MessagingConversation later;
        later.sid = sid;
        later.participants = {"me"};
        MessagingEntry joined;
        joined.status = "joined";
        messaging->addConversation(later, joined);
    }
    // Searches the client's current list on each call and returns null when the sid is not listed,
    // so callers assert before use. After a removal and a rejoin it therefore finds the new
    // object, not the old one.
    std::shared_ptr<IZMChannel> userChannel(const std::string& sid) {
        for (const auto& channel : client->getChannels()->getUserChannels()) {
            if (channel->getSid() == sid) return channel;
        }
        return nullptr;
    }

    LogCapture capture;
    ScopedLogger logger{0};
    // The declaration order from here on matters, because members are initialised in that order:
    // the fake takes the executor, the messaging service and plexwire take the fake, and the maker
    // takes the executor. Moving one above what it uses would read a pointer not yet constructed.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> fake = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(fake->tesselService());
    std::shared_ptr<TestPlexwire> plexwire = TestPlexwire::attach(fake);
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    std::shared_ptr<FakeNotificationClient> push = std::make_shared<FakeNotificationClient>(std::make_shared<CallRecorder>());
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<StandInMaker> maker = std::make_shared<StandInMaker>(executor);
    std::vector<std::shared_ptr<IZMResult>> started;
    // Declared last, so the fixture releases it before the fakes it was given.
    std::shared_ptr<ZMClient> client;
};

TEST_F(ClientEndToEndTest, ATokenReachesEveryConversationSynchronisedAndFollowsChanges) {
    start();
    settle();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->getStatus(), 200);
    EXPECT_EQ(client->currentState(), StateInitialized);
    // An exact list: a repeated, skipped or reordered value fails, where Contains would let it
    // pass.
    EXPECT_THAT(syncEvents(), ElementsAre("sync 0", "sync 1", "sync 2"));
    ASSERT_EQ(client->getChannels()->getUserChannels().size(), 3u);
    auto channel = userChannel("CH2");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->getSynchronizationStatus(), 3);
    EXPECT_EQ(channel->getFriendlyName(), "Room CH2");

    messaging->secondWriter().rename("CH2", "Renamed");
    settle();
    // The channel fetched before the rename shows the new name, so the update is applied to the
    // existing object rather than by replacing it.
    EXPECT_EQ(channel->getFriendlyName(), "Renamed");
    EXPECT_THAT(listener->texts(), Contains("channelUpdated CH2 4"));

    messaging->secondWriter().type("CH1");
    // A single half-second round, so that the start is checked before the typing can lapse. The 15
    // seconds that follow bring the end without a further call on the second writer.
    settle(1);
    EXPECT_THAT(listener->texts(), Contains("typingStarted CH1 other"));
    settle(30);
    EXPECT_THAT(listener->texts(), Contains("typingEnded CH1 other"));
}

TEST_F(ClientEndToEndTest, AConversationJoinedLaterIsAnnouncedOnce) {
    start();
    settle();
    ASSERT_EQ(client->currentState(), StateInitialized);
    addJoinedConversation("CH4");
    settle();
    const auto texts = listener->texts();
    // Counted rather than matched with Contains, which would also accept a second announcement.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "channelAdded CH4"), 1);
    ASSERT_TRUE(userChannel("CH4"));
    EXPECT_EQ(userChannel("CH4")->getStatus(), 1);
}

// The service adds the user's entry and then sets it; the events come last first,
// as from a service that does not keep one object's events in order.
TEST_F(ClientEndToEndTest, AConversationWhoseEntryIsUpdatedBeforeItIsAddedIsListedAndAnnouncedOnce) {
    start();
    settle();
    ASSERT_EQ(client->currentState(), StateInitialized);
    // Set only after the client is initialised, so the events held back are those of CH4 and not
    // those of the first load.
    fake->tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Hold);
    addJoinedConversation("CH4");
    settle();
    fake->tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Pass);
    // Reversal needs at least two held events to mean something: with the entry added first and
    // set second, the client receives the set before the add. Pass mode is already back on, so
    // later events are not held.
    ASSERT_GE(fake->tessel().releasePushes(TesselPushKind::Event, TesselRelease::LastFirst), 2u);
    settle();
    const auto texts = listener->texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "channelAdded CH4"), 1);
    ASSERT_TRUE(userChannel("CH4"));
    EXPECT_EQ(userChannel("CH4")->getStatus(), 1);
}

TEST_F(ClientEndToEndTest, AReadPositionIsReportedAndComesBackAsAnUpdate) {
    start();
    settle();
    ASSERT_EQ(client->currentState(), StateInitialized);
    auto channel = userChannel("CH3");
    ASSERT_TRUE(channel);
    auto horizon = maker->horizon(messaging->userConversationUrl("CH3"));
    ASSERT_TRUE(horizon);
    std::vector<std::string> reported;
    horizon->add(4, [&](std::shared_ptr<IZMResult> result, optional<int32_t>) {
        reported.push_back(std::to_string(result->getStatus()));
    });
    settle();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0] == "200" || reported[0] == "201" || reported[0] == "204") << reported[0];
    // Checks the far end too: the service must have stored index 4, not merely answered the report
    // with success.
    auto entry = messaging->entry("CH3");
    ASSERT_TRUE(entry && entry->lastReadMessageIndex);
    EXPECT_EQ(*entry->lastReadMessageIndex, 4);
    EXPECT_THAT(listener->texts(), Contains("channelUpdated CH3 2"));
}

TEST_F(ClientEndToEndTest, ShutdownDuringTheSynchronisationNeitherCrashesNorCallsBack) {
    // The user-conversations map opens; the conversations' documents stay on their way.
    fake->enqueue(FakeTesselService::Reply::served());
    // The queued reply is used first and this default takes over afterwards, so one request is
    // served and the others hang. That is why the listener gets as far as "sync 1" and no further.
    fake->setDefaultReply(FakeTesselService::Reply::never());
    start();
    settle();
    ASSERT_THAT(syncEvents(), ElementsAre("sync 0", "sync 1"));
    client->shutdown();
    // Taken after shutdown() returns, so that only later calls count against it.
    const auto before = listener->texts().size();
    // The documents now come, to objects already shut down.
    for (int i = 0; i < 1000 && fake->completeHeld(FakeTesselService::Reply::served()); ++i) settle(1);
    settle();
    // Timers still waiting get their turn as well, so a late retry or timeout that reached the
    // listener would change the count.
    executor->advancePastEveryDeadline();
    EXPECT_EQ(listener->texts().size(), before);
    EXPECT_THAT(syncEvents(), Not(Contains("sync 2")));
}

TEST_F(ClientEndToEndTest, WithRealCollectionsAMessageIsSentAnsweredOnceAddedPagedAndDeleted) {
    startWithRealCollections();
    settle();
    ASSERT_EQ(client->currentState(), StateInitialized);
    auto channel = userChannel("CH1");
    ASSERT_TRUE(channel);
    auto members = channel->getMembers();
    ASSERT_TRUE(members);
    ASSERT_TRUE(members->getMember("other"));
    EXPECT_FALSE(members->getMember("other")->getSid().empty());
    auto messages = channel->getMessages();
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->getCollectionState(), StateMessagesInitialized);

    TestMessageOptions options;
    options.body = "hello";
    std::vector<std::shared_ptr<IZMResult>> sent;
    std::shared_ptr<IZMessage> message;
    // Recorded inside the callback, because the cache must hold the message at the moment of the
    // answer; a check after settle() would also pass if it arrived later.
    bool cachedWhenAnswered = false;
    std::string bodyWhenAnswered;
    messages->sendMessage(options, [&](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMessage> answered) {
        sent.push_back(result);
        message = answered;
        // Answered only once the item came back from the list and was read.
        if (answered) bodyWhenAnswered = answered->getBody();
        // The && chain stops at a null message or a missing index, so neither is used for the
        // lookup.
        int64_t index = -1;
        cachedWhenAnswered = answered && answered->getMessageIndex(index) && messages->getMessageByIndex(index) == answered;
    });
    settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->isSuccessful()) << sent[0]->getStatus();
    ASSERT_TRUE(message);
    EXPECT_EQ(bodyWhenAnswered, "hello");
    EXPECT_EQ(message->getAuthor(), "me");
    EXPECT_TRUE(cachedWhenAnswered);
    const auto added = listener->texts();
    EXPECT_EQ(std::count(added.begin(), added.end(), "messageAdded me"), 1);
    // Compares pointers: the message must lead to the very member object the collection holds.
    EXPECT_EQ(message->getMember(), members->getMember("me"));

    std::vector<std::list<std::shared_ptr<IZMessage>>> pages;
    messages->getLastMessages([&](std::shared_ptr<IZMResult> result, std::list<std::shared_ptr<IZMessage>> page) {
        EXPECT_EQ(result->getStatus(), 200);
        pages.push_back(std::move(page));
    }, 10);
    settle();
    ASSERT_EQ(pages.size(), 1u);
    // One message fits in a page of 10, and the page must hold the same object that answered the
    // send.
    EXPECT_THAT(pages[0], ElementsAre(message));

    std::vector<std::shared_ptr<IZMResult>> removed;
    messages->removeMessage(message, [&](std::shared_ptr<IZMResult> result) { removed.push_back(result); });
    settle();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0]->isSuccessful()) << removed[0]->getStatus();
    const auto texts = listener->texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "messageDeleted"), 1);
    int64_t index = -1;
    ASSERT_TRUE(message->getMessageIndex(index));
    // The test still holds the message and it still knows its index, yet the collection no longer
    // finds it there.
    EXPECT_FALSE(messages->getMessageByIndex(index));
    EXPECT_EQ(messaging->conversation("CH1")->messagesCount, 0);
    messages->getLastMessages([&](std::shared_ptr<IZMResult>, std::list<std::shared_ptr<IZMessage>> page) {
        pages.push_back(std::move(page));
    }, 10);
    settle();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].empty());
}

// The user is removed and added back while the conversation's participants
// are still being read: the old object's participants map, kept alive by its
// query waiting to be sent again, is the one the new object opens, already
// subscribed.
TEST_F(ClientEndToEndTest, WithRealCollectionsAConversationLeftAndRejoinedDuringItsLoadSynchronisesInFull) {
    startWithRealCollections();
    settle();
    ASSERT_EQ(client->currentState(), StateInitialized);
    // The sync service's next requests: the conversation's document, its
    // participants map, its messages list, then the participants query.
    const std::size_t before = fake->sentCount();
    for (int served = 0; served < 3; ++served) fake->enqueue(FakeTesselService::Reply::served());
    // Fourth in the queue, so it meets the participants query. Retry-After asks for 5 seconds
    // while the loop below advances only 100 times 10 ms, one second, so the query is still
    // waiting when the user is removed.
    fake->enqueue(FakeTesselService::Reply{TesselScripted::respond(
        429, R"({"code":20429,"message":"Too many requests"})", {{"Retry-After", "5"}})});
    addJoinedConversation("CH4");
    // Long enough for the subscriptions to be confirmed, not for the query to go again.
    for (int step = 0; step < 100; ++step) executor->advance(10ms);
    std::vector<std::string> toSync;
    const auto sent = fake->sent();
    for (std::size_t i = before; i < sent.size(); ++i) {
        if (sent[i].url.rfind(messaging->settings().address, 0) != 0) toSync.push_back(sent[i].url);
    }
    // Confirms that the queued replies met the intended requests: the participants map second and
    // the items query fourth. With another order the refusal would hit something else and the test
    // would no longer cover its case.
    ASSERT_GE(toSync.size(), 4u);
    ASSERT_NE(toSync[1].find("/v3/Maps/CH4.roster"), std::string::npos) << toSync[1];
    ASSERT_NE(toSync[3].find("/Items?"), std::string::npos) << toSync[3];
    ASSERT_TRUE(userChannel("CH4"));

    // The executor does not advance between these two calls, so the removal and the return are
    // both made before the client can react to either.
    messaging->secondWriter().removeUser("CH4");
    messaging->secondWriter().join("CH4", "me");
    // Fifteen seconds, well past the 5-second wait, so the refused query can go out again.
    settle(30);

    // The old object went with the removal; the one listed now is new.
    EXPECT_THAT(listener->texts(), Contains("channelDeleted CH4"));
    auto channel = userChannel("CH4");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->getStatus(), 1);
    EXPECT_EQ(channel->getSynchronizationStatus(), 3);
    auto members = channel->getMembers();
    ASSERT_TRUE(members);
    // Finding the user here shows that the participants were read in the end, despite the refused
    // query.
    EXPECT_TRUE(members->getMember("me"));
    auto messages = channel->getMessages();
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->getCollectionState(), StateMessagesInitialized);
}

}  // namespace
}  // namespace qrx::testing
