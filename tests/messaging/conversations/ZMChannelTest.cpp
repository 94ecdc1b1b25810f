#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/constants.h"
#include "messaging/data/IZMMessageDescriptor.h"
#include "tests/messaging/conversations/ChannelTest.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The second "conversation" begins with a Cyrillic es (U+0441), as the service's clients expect.
const std::string kRemoved =
    "0,102,Conversation object cannot be used after \xd1\x81onversation is left or deleted.";

// True when the sync client opens one more object exactly once the delay has passed, not a millisecond before.
bool opensAgainAfter(ManualExecutor& executor, const FakeSyncClient& syncs, std::chrono::milliseconds delay) {
    // Counting from the present number lets the same check serve the first wait (1 to 2 opens) and
    // the second (2 to 3).
    const std::size_t before = syncs.opens.size();
    executor.advance(delay - std::chrono::milliseconds(1));
    // For a delay of 1000 the clock stands at 999 here, and an open by now is too early.
    if (syncs.opens.size() != before) return false;
    executor.advance(std::chrono::milliseconds(1));
    // Exactly one more: two opens at the same moment also give false.
    return syncs.opens.size() == before + 1;
}

// The same steps are run for a status 1 and a status 2 conversation. With both collections
// initialised the first ends at synchronization status 3; with both skipped the second ends at 2,
// on its document alone.
TEST_F(ChannelTest, AJoinedConversationEndsWithItsCollectionsAndOneNotParticipatingWithItsDocument) {
    struct Case {
        int32_t status;
        int32_t members;
        int32_t messages;
        int32_t endState;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {1, StateMembersInitialized, StateMessagesInitialized, StateChannelCollections, {"sync(1)", "sync(3)"}},
        {2, StateMembersSkip, StateMessagesSkip, StateChannelDocument, {"sync(1)", "sync(2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Own recorders for each case; the fixture's would still hold the records of the case
        // before. Nothing is sent here, so the client needs no transport.
        auto client = std::make_shared<RecordingClient>(executor, nullptr);
        auto factory = std::make_shared<FakeObjectsFactory>(syncClient);
        auto channels = std::make_shared<RecordingChannels>();
        auto channel = std::make_shared<ZMChannel>(factory, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl), typing,
                                                   requester, channels, results);
        channel->setSid("CH1");
        channel->initialize(c.status, false);
        // No task has run yet: initialize itself moves the state and asks for the document, and
        // nothing else is made before the document opens.
        EXPECT_EQ(channel->getChannelState(), StateChannelInitializing);
        EXPECT_THAT(factory->calls.calls(), ElementsAre("document(CH1.channel)"));
        factory->document->onOpened(std::make_shared<FakeDocument>(executor, "ET1", documentData()));
        run();
        EXPECT_EQ(channel->getChannelState(), StateChannelCollectionsInitializing);
        // The horizon is made before the messages because it is handed to them.
        EXPECT_THAT(factory->calls.calls(),
                    ElementsAre("document(CH1.channel)", "members(" + kChannelUrl + "/Participants)",
                                "horizon(" + kUserChannelUrl + ",CH1)",
                                "messages(" + kChannelUrl + "/Messages," + kUserChannelUrl + ")"));
        // The name has to be there before the start, so the order in this list matters.
        EXPECT_THAT(factory->members->calls.calls(), ElementsAre("name(CH1.roster)", "initialize"));
        EXPECT_THAT(factory->messages->calls.calls(), ElementsAre("name(CH1.messages)", "initialize"));
        factory->members->moveTo(c.members);
        factory->messages->moveTo(c.messages);
        run();
        EXPECT_EQ(channel->getChannelState(), c.endState);
        EXPECT_EQ(channel->getSynchronizationStatus(), c.status == 1 ? 3 : 2);
        EXPECT_EQ(client->events.calls(), c.events);
        // Two sync events went to the client, but the list hears once, for the final status and
        // not for status 1.
        EXPECT_THAT(channels->calls.calls(), ElementsAre("synchronized(CH1)"));
        EXPECT_EQ(channel->getStatus(), c.status);

        // Everything the document held, without an update of its own.
        EXPECT_EQ(channel->getFriendlyName(), "Friends");
        EXPECT_EQ(channel->getUniqueName(), "friends");
        EXPECT_EQ(channel->getAttributes(), "{\"topic\":1}");
        EXPECT_EQ(channel->getCreatedBy(), "alice");
        EXPECT_EQ(channel->getDateCreated(), "2026-01-01T00:00:00Z");
        EXPECT_EQ(channel->getDateUpdated(), "2026-01-02T00:00:00Z");
        EXPECT_EQ(channel->getType(), 0);
        EXPECT_EQ(channel->getState(), 2);
        EXPECT_EQ(channel->getStateDateUpdated(), optional<int64_t>(100));
        ASSERT_TRUE(channel->getLastMessage());
        EXPECT_EQ(channel->getLastMessage()->getIndex(), 4);
        EXPECT_EQ(channel->getMembers() != nullptr, true);
        // The executor is shared by all cases, and a conversation that was shut down opens nothing
        // more on it.
        channel->onStateEvent(ZErrorInfo(0, 101, "Shutdown in progress"));
    }
}

// Two callers wait on one open. Its failure answers both, in call order, and leaves the
// conversation ready for another attempt, not shut down.
TEST_F(ChannelTest, AFailedOpenAnswersEveryWaitingCallerAndTheNextInitializeOpensAgain) {
    channel->setSid("CH1");
    channel->initialize(answers.handler("first"));
    channel->initialize(answers.handler("second"));
    failOpen(54000);
    EXPECT_EQ(channel->getChannelState(), StateChannelNotInitialized);
    EXPECT_EQ(channel->getSynchronizationStatus(), 4);
    EXPECT_THAT(client->events.calls(), ElementsAre("sync(1)", "sync(4)", "added"));
    // The failure still hands over the channel, whereas a removed conversation answers with null.
    EXPECT_THAT(answers.list, ElementsAre("first 20500,20500,,channel", "second 20500,20500,,channel"));
    EXPECT_THAT(channels->calls.calls(), ElementsAre("synchronized(CH1)"));

    channel->initialize(answers.handler("third"));
    EXPECT_EQ(channel->getChannelState(), StateChannelInitializing);
    // One open for the first two callers together and one for the third.
    EXPECT_THAT(syncClient->opens.size(), 2u);
    bindDocument();
    moveCollections(StateMembersInitialized, StateMessagesInitialized);
    // The earlier answers stand unchanged, so no handler is answered twice by the later success.
    EXPECT_THAT(answers.list,
                ElementsAre("first 20500,20500,,channel", "second 20500,20500,,channel", "third 200,200,,channel"));
    EXPECT_EQ(channel->getSynchronizationStatus(), 3);
}

// After a failed open, a conversation of status 0 or 1 tries again by itself, first after 1000
// milliseconds and then after 2000. Status 2 and the code 1403 end the attempts.
TEST_F(ChannelTest, AListedConversationWhoseOpenFailedOpensItsDocumentAgainLaterAndLater) {
    struct Case {
        int32_t status;
        int32_t code;
        bool reopens;
    };
    const std::vector<Case> cases = {
        {1, 54500, true},   // joined
        {0, 54500, true},   // invited
        {2, 54500, false},  // not listed: the next initialize opens it
        {1, 1403, false},   // the sync client is gone: every open would be refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.code));
        // With a sync client of its own, each open counted below belongs to this conversation,
        // even though the executor is shared with other cases.
        auto syncs = std::make_shared<FakeSyncClient>();
        auto objects = std::make_shared<FakeObjectsFactory>(syncs);
        auto conversation = std::make_shared<ZMChannel>(objects, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl),
                                                        typing, requester, channels, results);
        conversation->setSid("CH1");
        conversation->initialize(c.status, false);
        objects->document->onError(ZErrorInfo(0, c.code, "open failed"));
        run();
        EXPECT_EQ(conversation->getChannelState(), StateChannelNotInitialized);
        // For the cases that do not reopen, this has already moved the clock past the whole first
        // delay.
        const bool reopened = opensAgainAfter(*executor, *syncs, std::chrono::milliseconds(1000));
        EXPECT_EQ(reopened, c.reopens);
        if (!c.reopens) {
            // Running past all deadlines shows that the open is not merely late: the count stays
            // at the first one.
            EXPECT_TRUE(executor->advancePastEveryDeadline());
            EXPECT_EQ(syncs->opens.size(), 1u);
            continue;
        }
        EXPECT_EQ(conversation->getChannelState(), StateChannelInitializing);

        // A second failure waits twice as long.
        objects->document->onError(ZErrorInfo(0, c.code, "open failed"));
        run();
        // An assertion that stops the test, because the next step delivers the opening to the
        // latest document and would otherwise hit the one that failed.
        ASSERT_TRUE(opensAgainAfter(*executor, *syncs, std::chrono::milliseconds(2000)));

        objects->document->onOpened(std::make_shared<FakeDocument>(executor, "ET1", documentData()));
        run();
        EXPECT_EQ(conversation->getFriendlyName(), "Friends");
        EXPECT_EQ(conversation->getAttributes(), "{\"topic\":1}");
        // Success ends the retries: three opens are the first one and two repeats, and no timer
        // adds a fourth.
        EXPECT_TRUE(executor->advancePastEveryDeadline());
        EXPECT_EQ(syncs->opens.size(), 3u);
        conversation->onStateEvent(ZErrorInfo(0, 101, "Shutdown in progress"));
    }
}

// For status 1 one skipped collection is enough to make the load incomplete and start the timer,
// as the first two cases show. Repairing it goes through a new open of the document, with the same
// waits as after a failed open.
TEST_F(ChannelTest, AJoinedConversationWhoseCollectionsWereSkippedLoadsThemAgainLaterAndLater) {
    struct Case {
        int32_t status;
        int32_t members;
        int32_t messages;
        bool reopens;
    };
    const std::vector<Case> cases = {
        {1, StateMembersInitialized, StateMessagesSkip, true},
        {1, StateMembersSkip, StateMessagesInitialized, true},
        {1, StateMembersSkip, StateMessagesSkip, true},
        {0, StateMembersSkip, StateMessagesSkip, false},  // invited: the document is all it shows
        {2, StateMembersSkip, StateMessagesSkip, false},  // left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.members) + " " + std::to_string(c.messages));
        auto syncs = std::make_shared<FakeSyncClient>();
        auto objects = std::make_shared<FakeObjectsFactory>(syncs);
        auto conversation = std::make_shared<ZMChannel>(objects, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl),
                                                        typing, requester, channels, results);
        // Looks up the factory's document at each call, so after a reopening it binds the new
        // document and not the first one.
        const auto bind = [&] {
            objects->document->onOpened(std::make_shared<FakeDocument>(executor, "ET1", documentData()));
            run();
        };
        // Both collections answer the initialize: the skipped ones skip again.
        const auto skip = [&] {
            // The fakes keep their last state. Without this step back, the second round would
            // signal a move from skipped to skipped instead of a fresh result.
            objects->members->moveTo(StateInitializing);
            objects->messages->moveTo(StateInitializing);
            objects->members->moveTo(c.members);
            objects->messages->moveTo(c.messages);
            run();
        };
        conversation->setSid("CH1");
        conversation->initialize(c.status, false);
        bind();
        skip();
        // With a collection missing, a joined conversation rests at the same state and status as
        // one that was left, until the retry.
        EXPECT_EQ(conversation->getChannelState(), StateChannelDocument);
        EXPECT_EQ(conversation->getSynchronizationStatus(), 2);
        const bool reopened = opensAgainAfter(*executor, *syncs, std::chrono::milliseconds(1000));
        EXPECT_EQ(reopened, c.reopens);
        if (!c.reopens) {
            EXPECT_TRUE(executor->advancePastEveryDeadline());
            // The invited and the left conversation stay with their single open, however much time
            // passes.
            EXPECT_EQ(syncs->opens.size(), 1u);
            conversation->onStateEvent(ZErrorInfo(0, 101, "Shutdown in progress"));
            continue;
        }
        ASSERT_TRUE(reopened);
        bind();
        // Both collections are started again, including one that had loaded the first time. They
        // are the same objects, so the name is not set anew, and they are not deinitialised in
        // between.
        EXPECT_THAT(objects->messages->calls.calls(), ElementsAre("name(CH1.messages)", "initialize", "initialize"));
        EXPECT_THAT(objects->members->calls.calls(), ElementsAre("name(CH1.roster)", "initialize", "initialize"));

        // Skipped again: twice as long.
        skip();
        ASSERT_TRUE(opensAgainAfter(*executor, *syncs, std::chrono::milliseconds(2000)));
        bind();
        // Now both load, which lifts the status from 2 to 3 and ends the retries.
        objects->members->moveTo(StateMembersInitialized);
        objects->messages->moveTo(StateMessagesInitialized);
        run();
        EXPECT_EQ(conversation->getChannelState(), StateChannelCollections);
        EXPECT_EQ(conversation->getSynchronizationStatus(), 3);
        EXPECT_TRUE(executor->advancePastEveryDeadline());
        // The first open and two repeats.
        EXPECT_EQ(syncs->opens.size(), 3u);
        conversation->onStateEvent(ZErrorInfo(0, 101, "Shutdown in progress"));
    }
}

// Status 1 with code 54500 is a case that would reopen after 1000 milliseconds. The shutdown comes
// while that wait is pending, so the single open must remain the only one and the state must stay
// shut down.
TEST_F(ChannelTest, AConversationShutDownWhileWaitingToOpenAgainOpensNothing) {
    channel->setSid("CH1");
    channel->initialize(1, false);
    failOpen(54500);
    channel->onStateEvent(ZErrorInfo(0, 101, "Shutdown in progress"));
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(syncClient->opens.size(), 1u);
    EXPECT_EQ(channel->getChannelState(), StateShutdown);
}

TEST_F(ChannelTest, AnOpenTheSyncClientRefusesEndsTheInitialisation) {
    // A sync client already shut down answers the open through its future alone.
    syncClient->documentAnswer = [this] {
        // The failure arrives as a completed future on the executor, with no error event from the
        // document, so the conversation has to watch both ways.
        return completedOn(executor, IZSClient::OpenFuture<IZSDocument>::value_type::fromError(
                                         ZErrorInfo(0, 1403, "Client has terminated already")));
    };
    channel->setSid("CH1");
    channel->initialize(answers.handler("waiting"));
    run();
    EXPECT_EQ(channel->getChannelState(), StateChannelNotInitialized);
    // The outcome equals that of a failure reported by the document: status 4 and answer 20500 for
    // the waiting caller, who would otherwise wait forever.
    EXPECT_EQ(channel->getSynchronizationStatus(), 4);
    EXPECT_THAT(answers.list, ElementsAre("waiting 20500,20500,,channel"));
}

// A join made during initialisation is sent at once, but its answer is held back until the
// initialisation ends, and then comes after every initialize handler.
TEST_F(ChannelTest, WaitingHandlersAreAnsweredInCallOrderBeforeQueuedJoins) {
    // The reply to the join's request, which is the one request this test needs.
    transport->setFallback(ScriptedTransport::Reply::http(201, R"({"sid":"MB1"})"));
    channel->setSid("CH1");
    channel->initialize(answers.handler("first"));
    // Placed between the two initialize calls on purpose: "second" is asked later than the join
    // and still answered before it.
    channel->join(answers.result("join"));
    channel->initialize(answers.handler("second"));
    run();
    // The join has already taken effect, with status 1, although nobody has been answered yet.
    EXPECT_EQ(channel->getStatus(), 1);
    EXPECT_THAT(answers.list, IsEmpty());
    bindDocument();
    moveCollections(StateMembersInitialized, StateMessagesInitialized);
    EXPECT_THAT(answers.list, ElementsAre("first 200,200,,channel", "second 200,200,,channel", "join 200,200,"));

    // Initialised and joined: answered at once, but never on the caller's stack.
    channel->initialize(answers.handler("later"));
    // Still the three earlier answers straight after the call; the fourth appears once the
    // executor runs. A caller may thus hold a lock or finish its own setup before its handler is
    // entered.
    EXPECT_EQ(answers.list.size(), 3u);
    run();
    EXPECT_EQ(answers.list.back(), "later 200,200,,channel");
    EXPECT_THAT(client->events.calls(), ElementsAre("sync(1)", "added", "sync(3)", "added"));
}

// The second argument of initialize asks for the event. Repeating the call with false on a loaded
// conversation raises nothing.
TEST_F(ChannelTest, AddedIsRaisedOnlyWhenAskedFor) {
    initializeFully();
    channel->initialize(1, false);
    run();
    EXPECT_THAT(client->events.calls(), ElementsAre("sync(1)", "sync(3)"));
    // Both calls are made before the executor runs: the later false does not cancel the request
    // for the event, and does not add a second one.
    channel->initialize(1, true);
    channel->initialize(1, false);
    run();
    EXPECT_THAT(client->events.calls(), ElementsAre("sync(1)", "sync(3)", "added"));
}

// Setting the same sid on a loaded conversation must not take the status back to 1 or raise
// another event, or a listener would think it was loading again.
TEST_F(ChannelTest, ALoadedConversationKeepsItsSynchronizationStatusWhenItsSidIsSetAgain) {
    initializeFully();
    channel->setSid("CH1");
    EXPECT_EQ(channel->getSynchronizationStatus(), 3);
    EXPECT_THAT(client->events.calls(), ElementsAre("sync(1)", "sync(3)"));
}

// An empty name is ignored, so it does not erase "named.channel", and a sid set afterwards does
// not replace a name that is present. With no name at all, the sid "CH2" gives "CH2.channel".
TEST_F(ChannelTest, DocumentNamesComeFromTheSidOnlyWhenNoneIsSet) {
    channel->setDocumentName("");
    EXPECT_EQ(channel->getDocumentName(), "");
    channel->setDocumentName("named.channel");
    channel->setDocumentName("");
    channel->setSid("CH1");
    EXPECT_EQ(channel->getDocumentName(), "named.channel");

    auto other = std::make_shared<ZMChannel>(factory, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl), typing,
                                             requester, channels, results);
    other->setSid("CH2");
    EXPECT_EQ(other->getDocumentName(), "CH2.channel");
}

// Each case gives a path, the whole document as it stands after the change, the exact events
// expected and a check of the field. An empty event list means that the field is updated silently,
// except for "/createdBy", where the value stays as it was.
TEST_F(ChannelTest, ChangedPathsUpdateTheirFieldAndRaiseTheirKind) {
    struct Case {
        std::string path;
        json data;
        std::vector<std::string> events;
        std::function<void(ZMChannel&)> check;
    };
    json withoutLast = documentData();
    withoutLast.erase("lastMessage");
    // The state as plain text instead of an object with a "current" key.
    json stateText = documentData();
    stateText["state"] = "closed";
    // An object state with no date beside it.
    json stateDateless = documentData();
    stateDateless["state"] = {{"current", "closed"}};
    // Starts from a fresh copy of the full document and replaces one top-level key, so that a case
    // differs from the bound document in that key only.
    auto with = [](const char* key, json value) {
        json data = documentData();
        data[key] = std::move(value);
        return data;
    };
    // Does the same for one key inside the last message.
    auto withLast = [](const char* key, json value) {
        json data = documentData();
        data["lastMessage"][key] = std::move(value);
        return data;
    };
    const std::vector<Case> cases = {
        {"/friendlyName",
         with("friendlyName", "Renamed"),
         {"updated(4)"},
         [](ZMChannel& c) { EXPECT_EQ(c.getFriendlyName(), "Renamed"); }},
        {"/uniqueName",
         with("uniqueName", "renamed"),
         {"updated(3)"},
         [](ZMChannel& c) { EXPECT_EQ(c.getUniqueName(), "renamed"); }},
        {"/attributes",
         with("attributes", "{\"b\":2}"),
         {"updated(5)"},
         [](ZMChannel& c) { EXPECT_EQ(c.getAttributes(), "{\"b\":2}"); }},
        {"/lastMessage",
         with("lastMessage", {{"sid", "IM9"}, {"index", 9}}),
         {"updated(6)"},
         [](ZMChannel& c) { EXPECT_EQ(c.getLastMessage()->getIndex(), 9); }},
        {"/lastMessage",
         with("lastMessage", "gone"),
         {"updated(6)"},
         [](ZMChannel& c) { EXPECT_FALSE(c.getLastMessage()); }},
        {"/lastMessage/index",
         withLast("index", 11),
         {"updated(6)"},
         [](ZMChannel& c) { EXPECT_EQ(c.getLastMessage()->getIndex(), 11); }},
        {"/lastMessage/sid",
         withLast("sid", "IM5"),
         {},
         [](ZMChannel& c) { EXPECT_EQ(c.getLastMessage()->getSid(), "IM5"); }},
        {"/state",
         stateText,
         {"updated(8)"},
         [](ZMChannel& c) {
             // Text in place of the object does not leave the old values 2 and 100 standing: the
             // state and its date both fall to 0. The same word inside an object gives 3 in the
             // next case.
             EXPECT_EQ(c.getState(), 0);
             EXPECT_EQ(c.getStateDateUpdated(), optional<int64_t>(0));
         }},
        {"/state", stateDateless, {"updated(8)"}, [](ZMChannel& c) { EXPECT_EQ(c.getState(), 3); }},
        {"/state/current",
         with("state", {{"current", "active"}}),
         {"updated(8)"},
         [](ZMChannel& c) { EXPECT_EQ(c.getState(), 1); }},
        {"/dateUpdated",
         with("dateUpdated", "2026-02-01T00:00:00Z"),
         {},
         [](ZMChannel& c) { EXPECT_EQ(c.getDateUpdated(), "2026-02-01T00:00:00Z"); }},
        {"/type", with("type", "private"), {}, [](ZMChannel& c) { EXPECT_EQ(c.getType(), 1); }},
        {"/createdBy", with("createdBy", "carol"), {}, [](ZMChannel& c) { EXPECT_EQ(c.getCreatedBy(), "alice"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.data.dump());
        // Hides the fixture's client and channel, so each case compares events from its own
        // conversation only.
        auto client = std::make_shared<RecordingClient>(executor, nullptr);
        auto channel = std::make_shared<ZMChannel>(factory, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl), typing,
                                                   requester, channels, results);
        // No sid is set and the collections are never moved, so no sync event joins the list and
        // it holds nothing but what the change raised.
        channel->initialize(2, false);
        bindDocument();
        // The contents are replaced first, because onKeyChanged is told only the path and takes
        // the value from the document.
        factory->document->getJson()->parse(c.data.dump());
        channel->onKeyChanged(factory->document, c.path);
        EXPECT_EQ(client->events.calls(), c.events);
        c.check(*channel);
    }
}

// A change to a part of the last message does not create one: the conversation opened without it
// and still has none afterwards. The index path raises kind 6 all the same, while the sid path
// raises nothing, so one event is expected from two changes.
TEST_F(ChannelTest, TheLastMessageIndexIsAnUpdateAlsoWithoutALastMessage) {
    json data = documentData();
    data.erase("lastMessage");
    channel->initialize(2, false);
    bindDocument(data);
    factory->document->getJson()->parse(R"({"lastMessage":{"index":3,"sid":"IM3"}})");
    channel->onKeyChanged(factory->document, "/lastMessage/index");
    channel->onKeyChanged(factory->document, "/lastMessage/sid");
    EXPECT_THAT(client->events.calls(), ElementsAre("updated(6)"));
    EXPECT_FALSE(channel->getLastMessage());
}

// Both ways of losing the document end in the same place: the conversation is shut down, leaves
// the cache, raises "deleted" once and answers later calls with the removal error.
TEST_F(ChannelTest, ARemovedOrMissingDocumentDropsTheConversationAndAnswersWithTheRemoval) {
    // The removal of an open document and a document not found while opening.
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed);
        auto client = std::make_shared<RecordingClient>(executor, nullptr);
        auto channels = std::make_shared<RecordingChannels>();
        auto channel = std::make_shared<ZMChannel>(factory, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl), typing,
                                                   requester, channels, results);
        // Own answers for each round, since the whole list is compared below.
        Answers answers;
        channel->setSid("CH1");
        channel->initialize(answers.handler("waiting"));
        if (removed) {
            bindDocument();
            // Told twice on purpose: the second removal must not raise "deleted" again.
            factory->document->onRemoved(false, json());
            factory->document->onRemoved(false, json());
        } else {
            // This document has not opened yet, so "waiting" is still unanswered and receives the
            // removal error rather than the 20500 of an ordinary failure.
            factory->document->onError(ZErrorInfo(404, 54300, "Document not found"));
        }
        run();
        EXPECT_EQ(channel->getChannelState(), StateShutdown);
        // Status 0, not the 4 of a failed open, which could still be tried again.
        EXPECT_EQ(channel->getSynchronizationStatus(), 0);
        // Dropped from the cache, then told of the status 0 of the shutdown.
        EXPECT_THAT(channels->calls.calls(), ElementsAre("removed(CH1)", "synchronized(CH1)"));
        const std::vector<std::string> events = client->events.calls();
        EXPECT_EQ(std::count(events.begin(), events.end(), "deleted"), 1);
        channel->notifyChannelDeleted();
        channel->join(answers.result("join"));
        channel->getMessagesCount(answers.count("count"));
        channel->setType(0, answers.result("type"));
        channel->initialize(answers.handler("after"));
        run();
        // Failed calls carry an empty result beside the error: null for a channel and 0 for a
        // count. Setting type 0 alone is answered with 200.
        EXPECT_THAT(answers.list,
                    ElementsAre("waiting " + kRemoved + ",null", "join " + kRemoved, "count " + kRemoved + ",0",
                                "type 200,200,", "after " + kRemoved + ",null"));
        EXPECT_EQ(channel->getType(), 0);
        EXPECT_EQ(channel->getMembers(), nullptr);
        // None of the calls, including the type change that succeeds, has reached the transport.
        EXPECT_EQ(transport->sentCount(), 0u);
    }
}

// A shutdown answers both the join that was waiting and everything asked afterwards with the same
// error, and passes its code on to the two collections.
TEST_F(ChannelTest, AShutDownConversationAnswersWithShutdownInProgressAndFailsItsCollections) {
    transport->setFallback(ScriptedTransport::Reply::http(201, R"({"sid":"MB1"})"));
    channel->setSid("CH1");
    channel->initialize(1, false);
    bindDocument();
    // The collections are still starting, so the request goes out but its answer waits for the end
    // of the initialisation, which the shutdown now takes the place of.
    channel->join(answers.result("queued join"));
    run();
    ZErrorInfo shutdown(0, 101, "Shutdown in progress");
    channel->onStateEvent(shutdown);
    channel->join(answers.result("join"));
    channel->leave(answers.result("leave"));
    channel->setFriendlyName("x", answers.result("edit"));
    channel->getMembersCount(answers.count("members"));
    channel->typing();
    run();
    // The waiting join is answered first, though its request had been accepted; the later calls
    // follow in call order.
    EXPECT_THAT(answers.list, ElementsAre("queued join 0,101,Shutdown in progress", "join 0,101,Shutdown in progress",
                                          "leave 0,101,Shutdown in progress", "edit 0,101,Shutdown in progress",
                                          "members 0,101,Shutdown in progress,0"));
    // The collections are shut down with the conversation's own code and are not deinitialised
    // before that.
    EXPECT_THAT(factory->members->calls.calls(), ElementsAre("name(CH1.roster)", "initialize", "shutdown(101)"));
    EXPECT_THAT(factory->messages->calls.calls(), ElementsAre("name(CH1.messages)", "initialize", "shutdown(101)"));
    // The one request is that of the queued join; the calls after the shutdown fail without
    // sending.
    EXPECT_EQ(transport->sentCount(), 1u);
    // Typing has no handler to answer, so after a shutdown it is dropped in silence.
    EXPECT_THAT(typing->calls.calls(), IsEmpty());
    // Document events after the shutdown change nothing.
    factory->document->getJson()->parse(R"({"friendlyName":"late"})");
    channel->onKeyChanged(factory->document, "/friendlyName");
    EXPECT_EQ(channel->getFriendlyName(), "Friends");
}

// Counts need just the sid, so they work before any initialisation. The unread count is asked as a
// user attribute, the other two as public ones.
TEST_F(ChannelTest, CountsAreReadThroughTheRequesterAndTypingGoesOutOnlyWithTheCollections) {
    channel->setSid("CH1");
    channel->getUnconsumedMessagesCount(answers.count("unread"));
    channel->getMessagesCount(answers.count("messages"));
    channel->getMembersCount(answers.count("members"));
    EXPECT_THAT(requester->calls.calls(), ElementsAre("user(unread_messages_count,CH1)", "public(messages_count,CH1)",
                                                      "public(participants_count,CH1)"));
    channel->typing();
    // Typing before the collections are loaded is dropped and not saved up: the later list holds
    // one signal, from the second call.
    EXPECT_THAT(typing->calls.calls(), IsEmpty());
    initializeFully();
    channel->typing();
    EXPECT_THAT(typing->calls.calls(), ElementsAre("outgoing(CH1)"));
}

// Leaving stops the collections but keeps the objects, so that rejoining can start them again. The
// document is not kept in the same way: it is opened anew.
TEST_F(ChannelTest, LeavingDeinitializesTheCollectionsAndKeepsLaterHandlersForTheNextEnd) {
    initializeFully();
    channel->initialize(2, false);
    // The state has changed before initialize returns, with no run of the executor in between.
    EXPECT_EQ(channel->getChannelState(), StateChannelDocument);
    EXPECT_THAT(factory->messages->calls.calls(), ElementsAre("name(CH1.messages)", "initialize", "deinitialize"));
    EXPECT_THAT(factory->members->calls.calls(), ElementsAre("name(CH1.roster)", "initialize", "deinitialize"));
    // Rejoined: the same collections start again on a fresh open of the document.
    const std::shared_ptr<ZMDataDocument> earlier = factory->document;
    // The factory's document is a new object from here on, and the test holds the earlier one so
    // that it can still send an event.
    channel->initialize(1, false);
    EXPECT_EQ(channel->getChannelState(), StateChannelInitializing);
    bindDocument();
    // A second start without a second name or a second creation.
    EXPECT_THAT(factory->messages->calls.calls(),
                ElementsAre("name(CH1.messages)", "initialize", "deinitialize", "initialize"));
    // Only the new wrapper tells the document's changes, so none comes twice.
    json renamed = documentData();
    renamed["friendlyName"] = "Renamed";
    // The same change is told through both documents, new contents first and previous ones second,
    // as a subscription that outlived the leave would do.
    earlier->onUpdated(false, renamed, documentData());
    factory->document->onUpdated(false, renamed, documentData());
    run();
    const auto events = client->events.calls();
    // Counted rather than compared whole, because leaving and rejoining put other events into the
    // list.
    EXPECT_EQ(std::count(events.begin(), events.end(), "updated(4)"), 1);
}

// One thread reads the name and the last message while the other rewrites them, so getters must
// return copies taken under the conversation's own protection and not references into changing
// text.
TEST_F(ChannelTest, TextGettersReadConsistentCopiesWhileTheDocumentChanges) {
    channel->initialize(2, false);
    bindDocument();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string name = channel->getFriendlyName();
            // Accepts the first name or a complete later one; rfind at position 0 tests the
            // beginning only. A half-written text would match neither.
            EXPECT_TRUE(name == "Friends" || name.rfind("name ", 0) == 0) << name;
            (void)channel->getLastMessage();
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The forty letters make each name longer than the short-string buffer of the usual
        // libraries, so every assignment works on allocated memory, where an unprotected read
        // shows up most readily.
        factory->document->getJson()->parse(json{
            {"friendlyName", "name " + std::string(40, 'x') + std::to_string(i)},
            {"lastMessage", {{"sid", "IM"}}}}.dump());
        channel->onKeyChanged(factory->document, "/friendlyName");
        // Rewrites the last message's sid while the reader fetches that message; no event is
        // raised for this path.
        channel->onKeyChanged(factory->document, "/lastMessage/sid");
    }
    done.store(true);
    // The thread uses the fixture and the local flag by reference, so it must have ended before
    // they go out of scope.
    reader.join();
}

}  // namespace
}  // namespace qrx::testing
