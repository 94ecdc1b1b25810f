/*
 * Checks the collection of a conversation's participants: how it loads from its map, follows item
 * events, adds and removes through the service, and shuts down. The tests play the part of the
 * map: they put an item into the fake and then call the observer method that would report it.
 * Commands go another way, through a scripted transport, with answers held in a manual executor
 * until it is run. The two paths meet by identity and sid, since a participant added by command
 * has no sid until its item arrives. Loading needs initialize() first, and then both the
 * subscription and the end of the query.
 */
#include "messaging/messages/ZMMembers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/stateNames.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMemberOptions.h"
#include "tests/messaging/conversations/ConversationFakes.h"
#include "tests/messaging/data/StubChannel.h"
#include "tests/messaging/messages/MemberFakes.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Reply = ScriptedTransport::Reply;

// The factory keeps its fakes by this name, so map() finds the collection's map only if setMapName
// was given the same one.
constexpr char kMapName[] = "CH1.roster";
constexpr char kParticipants[] = "https://messaging.example.com/v1/Conversations/CH1/Participants";

// The options for adding a participant by identity; the sms case below uses type 2 with addresses
// instead.
ZMemberOptions chatOptions(const std::string& identity) {
    ZMemberOptions options;
    options.setType(1);
    options.setIdentity(identity);
    return options;
}

class ZMMembersTest : public ::testing::Test {
protected:
    ZMMembersTest() {
        client->executor = executor;
        client->transport = plexwire;
        // The last argument is the tag that stands in brackets before the collection's log lines,
        // as in "[CH1log] members:".
        members = std::make_shared<ZMMembers>(factory, client, channel, ZUri(kParticipants), results, "CH1log");
        channel->setMembers(members);
        // Must come before initialize(), which asks the factory for a map of this name.
        members->setMapName(kMapName);
    }
    // Runs what is still queued while the fixture's members exist, since they are destroyed after
    // this body.
    ~ZMMembersTest() override { executor->runPending(); }

    // Null until initialize() has asked for the map. After several collections were initialised
    // under the name, it is the map of the last one.
    std::shared_ptr<FakeDataMap> map() { return factory->map(kMapName); }

    // Initialised and loaded with the items, in state 6 and with no events told.
    std::shared_ptr<FakeDataMap> load(const std::vector<std::pair<std::string, json>>& items = {}) {
        members->initialize();
        auto made = map();
        IZMDataMapObserver::Keys keys;
        for (const auto& [key, item] : items) {
            made->setItem(key, item);
            keys.push_back(key);
        }
        members->onObjectBound(made);
        members->onSubscriptionStateChanged(made);
        // Request 1 is the query that onObjectBound started, the first id a new fake gives.
        members->onQueryDone(made, keys, 1);
        // Forgets the opening and the query, so a test sees just the calls that follow the load.
        made->clear();
        return made;
    }

    // A change of the item as the map tells it.
    void change(const std::string& key, json item, const std::string& path) {
        map()->setItem(key, std::move(item));
        members->onItemKeyChanged(map(), key, path);
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<TestObjectsFactory> factory = std::make_shared<TestObjectsFactory>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ScriptedPlexwire> plexwire = std::make_shared<ScriptedPlexwire>(transport);
    std::shared_ptr<MemberEventsClient> client = std::make_shared<MemberEventsClient>();
    std::shared_ptr<StubChannel> channel = std::make_shared<StubChannel>("CH1");
    std::shared_ptr<ZMMembers> members;
    MemberAnswers answers;
};

// Loading.

TEST_F(ZMMembersTest, TheLoadEndsWhenTheSecondOfQueryDoneAndSubscriptionArrives) {
    // Either order must give the same result, so the load runs once each way with a new collection
    // and a new map.
    for (bool subscriptionFirst : {true, false}) {
        SCOPED_TRACE(subscriptionFirst ? "subscription first" : "query first");
        auto fresh = std::make_shared<ZMMembers>(factory, client, channel, ZUri(kParticipants), results, "x");
        fresh->setMapName(kMapName);
        fresh->initialize();
        EXPECT_EQ(fresh->getCollectionState(), StateInitializing);
        auto made = map();
        made->setItem("MB1", {{"identity", "alice"}});
        fresh->onObjectBound(made);
        // The open comes from the factory, and the query from the collection once it is told that
        // the map is bound.
        EXPECT_THAT(made->calls(), ElementsAre("open", "queryAll 1"));
        if (subscriptionFirst) {
            fresh->onSubscriptionStateChanged(made);
            // One of the two signals is not enough: the state moves on when the other has come as
            // well.
            EXPECT_EQ(fresh->getCollectionState(), StateInitializing);
            fresh->onQueryDone(made, {"MB1"}, 1);
        } else {
            fresh->onQueryDone(made, {"MB1"}, 1);
            EXPECT_EQ(fresh->getCollectionState(), StateInitializing);
            fresh->onSubscriptionStateChanged(made);
        }
        EXPECT_EQ(fresh->getCollectionState(), StateMembersInitialized);
        ASSERT_TRUE(fresh->getMemberBySid("MB1"));
        EXPECT_EQ(fresh->getMemberBySid("MB1")->getIdentity(), "alice");
    }
    EXPECT_THAT(client->events(), IsEmpty());
}

TEST_F(ZMMembersTest, PagesOutsideTheLoadChangeNobody) {
    // 0: never initialised; 6: loaded; 12: the load failed.
    for (int32_t state : {StateNotInitialized, StateMembersInitialized, StateMembersSkip}) {
        SCOPED_TRACE(state);
        auto fresh = std::make_shared<ZMMembers>(factory, client, channel, ZUri(kParticipants), results, "x");
        fresh->setMapName(kMapName);
        // A collection that was never initialised has no map of its own, so this one is made by
        // hand to have something to pass.
        auto made = std::make_shared<FakeDataMap>(kMapName);
        if (state != StateNotInitialized) {
            fresh->initialize();
            made = map();
            // The failure comes before the subscription and the query end, so the last check of
            // the state also shows that these two do not lift a failed load.
            if (state == StateMembersSkip) fresh->onError(made, ZErrorInfo(0, 1, "down"));
            fresh->onSubscriptionStateChanged(made);
            fresh->onQueryDone(made, {}, 1);
        }
        ASSERT_EQ(fresh->getCollectionState(), state);
        made->setItem("MB1", {{"identity", "alice"}});
        // Id 2 stands for a query later than the one that ended the load. The item is in the map,
        // so an empty list means the page was ignored and not that the item was missing.
        fresh->onQueryPage(made, {"MB1"}, 2);
        fresh->onQueryDone(made, {"MB1"}, 2);
        EXPECT_THAT(fresh->getMembersList(), IsEmpty());
        EXPECT_EQ(fresh->getCollectionState(), state);
    }
}

TEST_F(ZMMembersTest, AMissingMapSkipsTheParticipantsAndNamesTheConversation) {
    for (bool channelGone : {false, true}) {
        SCOPED_TRACE(channelGone ? "conversation gone" : "conversation held");
        // A new capture for each round keeps the lines of the first from satisfying the second.
        LogCapture capture;
        ScopedLogger logger{0};
        auto owner = std::make_shared<StubChannel>("CH7");
        auto fresh = std::make_shared<ZMMembers>(factory, client, owner, ZUri(kParticipants), results, "x");
        fresh->setMapName(kMapName);
        fresh->initialize();
        // Destroys the conversation although the collection was built with it, so its sid can no
        // longer be read and the log says unknown.
        if (channelGone) owner.reset();
        fresh->onError(map(), ZErrorInfo(404, 54300, "Map not found"));
        EXPECT_EQ(fresh->getCollectionState(), StateMembersSkip);
        capture.sync();
        EXPECT_TRUE(capture.contains("members: on error, error 54300 Map not found"));
        EXPECT_TRUE(capture.contains("members: Probably channel state is inconsistent in the cloud: members sync map "
                                     "not found { channelSid: " +
                                     std::string(channelGone ? "unknown" : "CH7") + " }"));
    }
}

TEST_F(ZMMembersTest, InitializeAfterAFailedLoadQueriesTheBoundMapAtOnce) {
    members->initialize();
    auto made = map();
    members->onObjectBound(made);
    // A failed page ends the load as a failed map does, although the map is bound and stays in
    // use.
    members->onQueryError(made, ZErrorInfo(0, 1, "page failed"), 1);
    ASSERT_EQ(members->getCollectionState(), StateMembersSkip);
    made->clear();
    members->initialize();
    EXPECT_EQ(members->getCollectionState(), StateInitializing);
    // The calls are on the same fake, so the retry reuses the bound map. It does not wait for
    // another onObjectBound, and the query ids go on from 1 to 2.
    EXPECT_THAT(made->calls(), ElementsAre("resubscribe", "queryAll 2"));
    // Initialising again while loading changes nothing.
    members->initialize();
    EXPECT_THAT(made->calls(), ElementsAre("resubscribe", "queryAll 2"));
}

// Items.

TEST_F(ZMMembersTest, AnItemIsReadWithItsDefaults) {
    struct Case {
        json item;
        bool hasIndex;
        int64_t index;
        std::string attributes;
        optional<std::string> type;
    };
    // An index may be a number or a string of digits: 12 and "12" both give 12, while "twelve"
    // gives none. Attributes that are absent or not a string read as empty, unlike the empty
    // object of a participant that never had an item. An empty type counts as no type.
    const Case cases[] = {
        {{{"identity", "a"}, {"lastConsumedMessageIndex", 12}, {"attributes", "{\"x\":1}"}, {"type", "chat"}},
         true, 12, "{\"x\":1}", std::string("chat")},
        {{{"identity", "a"}, {"lastConsumedMessageIndex", "12"}}, true, 12, "", std::nullopt},
        {{{"identity", "a"}, {"type", ""}}, false, -1, "", std::nullopt},
        {{{"identity", "a"}, {"lastConsumedMessageIndex", "twelve"}, {"attributes", 5}}, false, -1, "", std::nullopt},
    };
    load();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.dump());
        const std::string key = "MB" + std::to_string(++n);
        map()->setItem(key, c.item);
        members->onItemAdded(map(), key);
        auto member = members->getMemberBySid(key);
        ASSERT_TRUE(member);
        // Without an index the argument must keep its 99; the -1 in the cases is never compared.
        int64_t index = 99;
        EXPECT_EQ(member->getLastConsumedMessageIndex(index), c.hasIndex);
        EXPECT_EQ(index, c.hasIndex ? c.index : 99);
        EXPECT_EQ(member->getAttributes(), c.attributes);
        EXPECT_EQ(member->getType(), c.type);
        // The cases share the identity a. Were the item left in, the next one would move this
        // participant to a new sid instead of making another.
        members->onItemRemoved(map(), key);
    }
}

TEST_F(ZMMembersTest, KeyChangesStoreTheValueAndTellOnlyTheirKinds) {
    struct Case {
        const char* path;
        json change;
        std::vector<std::string> events;
    };
    // The index, the consumption time and the attributes are told as kinds 0, 1 and 2. The two
    // dates are stored without an event. A new type or identity is not taken over at all, which
    // the checks on chat and alice below confirm.
    const Case cases[] = {
        {"/lastConsumedMessageIndex", {{"lastConsumedMessageIndex", "7"}}, {"updated alice/MB1 0"}},
        {"/lastConsumptionTimestamp", {{"lastConsumptionTimestamp", "T2"}}, {"updated alice/MB1 1"}},
        {"/attributes", {{"attributes", "{\"b\":2}"}}, {"updated alice/MB1 2"}},
        {"/dateUpdated", {{"dateUpdated", "D2"}}, {}},
        {"/dateCreated", {{"dateCreated", "C2"}}, {}},
        {"/type", {{"type", "sms"}}, {}},
        {"/identity", {{"identity", "mallory"}}, {}},
    };
    const json before = {{"identity", "alice"}, {"lastConsumedMessageIndex", 3}, {"lastConsumptionTimestamp", "T1"},
                         {"attributes", "{}"}, {"dateUpdated", "D1"}, {"dateCreated", "C1"}, {"type", "chat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto loaded = std::make_shared<ZMMembers>(factory, client, channel, ZUri(kParticipants), results, "x");
        loaded->setMapName(kMapName);
        loaded->initialize();
        auto made = map();
        made->setItem("MB1", before);
        // The load is finished here without onObjectBound, as the subscription and the query end
        // are enough.
        loaded->onSubscriptionStateChanged(made);
        loaded->onQueryDone(made, {"MB1"}, 1);
        client->clear();
        json after = before;
        // Overwrites the one changed field and leaves the others, so a value stored under the
        // wrong path would show in the checks below.
        after.update(c.change);
        made->setItem("MB1", after);
        loaded->onItemKeyChanged(made, "MB1", c.path);
        // A sid nobody holds changes nothing.
        made->setItem("MB9", after);
        // This item has alice's identity too, yet a change does not make or move a participant;
        // only an item that is added or loaded does.
        loaded->onItemKeyChanged(made, "MB9", c.path);
        EXPECT_EQ(client->events(), c.events);
        auto member = loaded->getMemberBySid("MB1");
        int64_t index = 0;
        ASSERT_TRUE(member->getLastConsumedMessageIndex(index));
        // The index arrives as the string "7" and is read as a number; under the other paths it
        // stays 3.
        EXPECT_EQ(index, std::string(c.path) == "/lastConsumedMessageIndex" ? 7 : 3);
        EXPECT_EQ(member->getLastConsumptionTimestamp(), after["lastConsumptionTimestamp"]);
        EXPECT_EQ(member->getAttributes(), after["attributes"]);
        EXPECT_EQ(member->getDateUpdated(), after["dateUpdated"]);
        EXPECT_EQ(member->getDateCreated(), after["dateCreated"]);
        EXPECT_EQ(member->getType(), optional<std::string>("chat"));
        EXPECT_EQ(member->getIdentity(), "alice");
        EXPECT_FALSE(loaded->getMemberBySid("MB9"));
    }
}

TEST_F(ZMMembersTest, FieldsAreStoredBeforeTheirEventAndARemovedParticipantIsGoneBeforeItsEvent) {
    // The collection is loaded empty, so alice is told as added when her item comes.
    load();
    std::vector<std::string> seen;
    // Looks the participant up from inside the event, which shows what a listener would find at
    // that moment. The events come within the observer call itself: the test never runs the
    // executor.
    client->onEvent = [&](const std::string& kind, const std::shared_ptr<IZMember>& member) {
        seen.push_back(kind + " " + member->getAttributes() + " bySid=" +
                       (members->getMemberBySid("MB1") ? "1" : "0") +
                       " byIdentity=" + (members->getMember("alice") ? "1" : "0"));
    };
    map()->setItem("MB1", {{"identity", "alice"}, {"attributes", "{\"a\":1}"}});
    members->onItemAdded(map(), "MB1");
    change("MB1", {{"identity", "alice"}, {"attributes", "{\"a\":2}"}}, "/attributes");
    members->onItemRemoved(map(), "MB1");
    // The sid is gone by now, so the second removal tells nothing and three events come from four
    // calls.
    members->onItemRemoved(map(), "MB1");
    EXPECT_THAT(seen, ElementsAre("added {\"a\":1} bySid=1 byIdentity=1", "updated {\"a\":2} bySid=1 byIdentity=1",
                                  "deleted {\"a\":2} bySid=0 byIdentity=0"));
}

TEST_F(ZMMembersTest, NonChatParticipantsAreAllHeldAndAGhostIdentityMovesToItsNewSid) {
    // The first two have no identity and can be found by sid alone.
    load({{"MB1", {{"type", "sms"}}}, {"MB2", {{"type", "whatsapp"}}}, {"MB3", {{"identity", "alice"}}}});
    EXPECT_EQ(members->getMembersList().size(), 3u);
    EXPECT_EQ(members->getMemberBySid("MB1")->getType(), optional<std::string>("sms"));
    EXPECT_EQ(members->getMemberBySid("MB2")->getType(), optional<std::string>("whatsapp"));
    // Two participants have an empty identity, so finding one by it would give an arbitrary one of
    // them.
    EXPECT_FALSE(members->getMember(""));
    EXPECT_FALSE(members->getMemberBySid(""));

    // The same identity under a new sid: one participant, found by the new sid.
    const auto alice = members->getMember("alice");
    map()->setItem("MB4", {{"identity", "alice"}, {"attributes", "{\"n\":4}"}});
    members->onItemAdded(map(), "MB4");
    EXPECT_EQ(members->getMemberBySid("MB4"), alice);
    EXPECT_FALSE(members->getMemberBySid("MB3"));
    EXPECT_EQ(alice->getSid(), "MB4");
    change("MB4", {{"identity", "alice"}, {"attributes", "{\"n\":5}"}}, "/attributes");
    members->onItemRemoved(map(), "MB4");
    // The move to MB4 is told as an addition, with no deletion of MB3, and the later events carry
    // the new sid.
    EXPECT_THAT(client->events(), ElementsAre("added alice/MB4", "updated alice/MB4 2", "deleted alice/MB4"));
    // Three were loaded; the move to a new sid added none and the removal took one.
    EXPECT_EQ(members->getMembersList().size(), 2u);
}

// Adding.

TEST_F(ZMMembersTest, AnAddedChatParticipantIsCompletedByItsItem) {
    load();
    // The reply names a sid, but the participant does not take it from here; it waits for the
    // item.
    transport->script(Reply::http(201, R"({"sid":"MB1","identity":"alice"})"));
    ZMemberOptions options = chatOptions("alice");
    options.setAttributes("{\"a\":1}");
    members->add(options, answers.member());
    executor->runPending();
    ASSERT_EQ(transport->sentCount(), 1u);
    const ScriptedTransport::Sent sent = transport->sent()[0];
    EXPECT_EQ(sent.method, 0);
    EXPECT_EQ(sent.url, kParticipants);
    // The attributes are sent as an escaped string, not as a nested object.
    EXPECT_EQ(sent.body, R"({"attributes":"{\"a\":1}","identity":"alice"})");
    EXPECT_EQ(sent.headers.count("X-Zelkor-Mutation-Id"), 1u);
    // Nothing follows the slash, because the sid is still empty. The service's 201 is told to the
    // caller as 200.
    ASSERT_THAT(answers.seen, ElementsAre("200/200 -> alice/"));
    const std::shared_ptr<IZMember> added = answers.members[0];
    EXPECT_EQ(members->getMember("alice"), added);
    // The caller has its answer, but listeners are told nothing until the item confirms the
    // participant.
    EXPECT_THAT(client->events(), IsEmpty());

    map()->setItem("MB1", {{"identity", "alice"}, {"attributes", "{\"a\":1}"}, {"type", "chat"}});
    members->onItemAdded(map(), "MB1");
    // Matched by identity: the item fills in the object that the caller already holds, giving it a
    // sid and a type.
    EXPECT_EQ(members->getMemberBySid("MB1"), added);
    EXPECT_EQ(added->getType(), optional<std::string>("chat"));
    EXPECT_THAT(client->events(), ElementsAre("added alice/MB1"));
    // One participant was made for both the answer and the item; a second would leave the caller
    // with a stale one.
    EXPECT_EQ(factory->membersMade(), 1);
}

TEST_F(ZMMembersTest, AddAnswersTheHeldParticipantNoneForANonChatOneAndTheFailureAsItCame) {
    load({{"MB1", {{"identity", "alice"}}}});
    const auto alice = members->getMember("alice");
    // Replies are used in the order they are scripted: alice, the sms participant, then bob.
    transport->script(Reply::http(201, "{}"));
    transport->script(Reply::http(201, "{}"));
    transport->script(Reply::http(409, R"({"status":409,"code":50433,"message":"already"})"));
    members->add(chatOptions("alice"), answers.member());
    ZMemberOptions sms;
    sms.setType(2);
    sms.setAddress("+1555");
    sms.setProxyAddress("+1666");
    // Empty attributes are left out of the body, as the check of the second request shows.
    sms.setAttributes("");
    members->add(sms, answers.member());
    members->add(chatOptions("bob"), answers.member());
    executor->runPending();
    ASSERT_EQ(transport->sentCount(), 3u);
    EXPECT_EQ(transport->sent()[1].body, R"({"messaging_binding":{"address":"+1555","proxy_address":"+1666"}})");
    // The sms participant has no identity to keep it under, so its answer carries no participant.
    // It will be held once its item arrives.
    ASSERT_THAT(answers.seen, ElementsAre("200/200 -> alice/MB1", "200/200", "409/50433 already"));
    EXPECT_EQ(answers.members[0], alice);
    // A refused addition must leave nobody behind; the list still has alice alone.
    EXPECT_FALSE(members->getMember("bob"));
    EXPECT_EQ(members->getMembersList().size(), 1u);
}

// Removing.

TEST_F(ZMMembersTest, RemovingSendsADeleteBySidAndKeepsTheParticipantUntilItsItemGoes) {
    LogCapture capture;
    ScopedLogger logger{0};
    load({{"MB1", {{"identity", "alice"}}}});
    // Added here and not yet seen in the map: no sid to remove by.
    transport->script(Reply::http(201, "{}"));
    // With no item to follow, bob is held by identity and his sid stays empty.
    members->add(chatOptions("bob"), {});
    executor->runPending();
    transport->script(Reply::http(204));
    transport->script(Reply::http(404, R"({"status":404,"code":50404,"message":"participant not found"})"));
    // Counts the request that added bob, so the removals start at this index.
    const size_t before = transport->sentCount();

    members->remove(members->getMember("alice"), answers.result());
    // Alice is still held after the first call, so the second sends a request too and gets the
    // service's 404 as it came.
    members->remove(members->getMember("alice"), answers.result());
    members->remove(members->getMember("bob"), answers.result());
    executor->runPending();
    // Three removals make two requests, as bob's is refused before anything is sent.
    ASSERT_EQ(transport->sentCount(), before + 2);
    const ScriptedTransport::Sent sent = transport->sent()[before];
    EXPECT_EQ(sent.method, 3);
    EXPECT_EQ(sent.url, std::string(kParticipants) + "/MB1");
    // The value of the id differs from run to run, so it is taken from the request itself; the
    // check is that this is the one header sent.
    EXPECT_EQ(sent.headers, (ZNHttpHeaders{{"X-Zelkor-Mutation-Id", sent.headers.begin()->second}}));
    EXPECT_EQ(sent.body, "");
    // Unordered, because bob's refusal does not wait for the transport and may come before the
    // others.
    EXPECT_THAT(answers.seen, UnorderedElementsAre("102/102", "204/0", "404/50404 participant not found"));
    capture.sync();
    EXPECT_TRUE(capture.contains("[CH1log] members: member has empty sid, cant remove bob"));
    // The 204 alone does not drop alice. The map decides who is held, and she goes with the event
    // of her item below.
    EXPECT_TRUE(members->getMemberBySid("MB1"));
    members->onItemRemoved(map(), "MB1");
    EXPECT_FALSE(members->getMember("alice"));
}

// Shutting down.

TEST_F(ZMMembersTest, AfterShutdownCommandsGetTheRecordAndEventsAreIgnoredUntilDeinitialize) {
    struct Case {
        optional<ZErrorInfo> record;
        const char* answer;
    };
    const Case cases[] = {
        {std::nullopt, "0/101 Shutdown in progress"},
        {ZErrorInfo(0, 102, "Conversation left"), "0/102 Conversation left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        MemberAnswers seen;
        auto fresh = std::make_shared<ZMMembers>(factory, client, channel, ZUri(kParticipants), results, "x");
        fresh->setMapName(kMapName);
        fresh->initialize();
        auto made = map();
        made->setItem("MB1", {{"identity", "alice"}});
        fresh->onSubscriptionStateChanged(made);
        fresh->onQueryDone(made, {"MB1"}, 1);
        const auto alice = fresh->getMember("alice");
        // Leaves removeObserver as the one call expected from the shutdown.
        made->clear();
        // The collection's own shutdown record is the default one; a conversation gives its own.
        fresh->shutdown(c.record ? *c.record : ZErrorInfo(0, 101, "Shutdown in progress"));
        EXPECT_EQ(fresh->getCollectionState(), StateShutdown);
        EXPECT_THAT(made->calls(), ElementsAre("removeObserver"));
        // A later shutdown must not replace the first record, so both commands below still answer
        // with the first.
        fresh->shutdown(ZErrorInfo(0, 1, "second"));
        fresh->add(chatOptions("bob"), seen.member());
        fresh->remove(alice, seen.result());
        executor->runPending();
        // Both commands fail with the same record, the addition of a stranger and the removal of a
        // held participant alike.
        EXPECT_THAT(seen.seen, ElementsAre(c.answer, c.answer));

        // Late events change nothing, a late subscription included.
        client->clear();
        made->setItem("MB2", {{"identity", "carol"}});
        fresh->onItemAdded(made, "MB2");
        fresh->onItemRemoved(made, "MB1");
        fresh->onSubscriptionStateChanged(made);
        fresh->onError(made, ZErrorInfo(0, 1, "late"));
        EXPECT_EQ(fresh->getCollectionState(), StateShutdown);
        EXPECT_THAT(client->events(), IsEmpty());
        // Shutting down keeps the participants, and the late removal of MB1 is ignored with the
        // other events.
        EXPECT_TRUE(fresh->getMember("alice"));

        const size_t before = transport->sentCount();
        // Ends the shutdown: the record no longer answers commands, and the next addition reaches
        // the service again.
        fresh->deinitialize();
        EXPECT_EQ(fresh->getCollectionState(), StateNotInitialized);
        transport->script(Reply::http(201, "{}"));
        fresh->add(chatOptions("bob"), seen.member());
        executor->runPending();
        // The addition goes out although the collection is back in its uninitialised state, so
        // adding does not need a load.
        EXPECT_EQ(transport->sentCount(), before + 1);
    }
}

TEST_F(ZMMembersTest, InitializeIsIgnoredOnceTheClientShutsDownOrIsGone) {
    // An empty weak pointer stands for a client that has gone; the other arguments are in order,
    // so it alone stops the load.
    auto orphan = std::make_shared<ZMMembers>(factory, std::weak_ptr<ZMClientInternal>(), channel, ZUri(kParticipants),
                                              results, "x");
    orphan->setMapName(kMapName);
    orphan->initialize();
    EXPECT_EQ(orphan->getCollectionState(), StateNotInitialized);
    // No map under the name means the factory was not asked at all, and no subscription was begun
    // for a client that is gone.
    EXPECT_FALSE(map());
}

TEST_F(ZMMembersTest, AttributesReachTheLogOnlyAsSizes) {
    LogCapture capture;
    ScopedLogger logger{0};
    // The first attributes come in with the load and the second with a change, so both ways of
    // reading an item are covered.
    load({{"MB1", {{"identity", "alice"}, {"attributes", "{\"secret\":1}"}}}});
    change("MB1", {{"identity", "alice"}, {"attributes", "{\"hidden\":2}"}}, "/attributes");
    capture.sync();
    // The changed path may be logged, but its value is replaced by its length, 12 characters here.
    EXPECT_TRUE(capture.contains("members: item {MB1} updated {/attributes : 12 bytes}"));
    for (const char* secret : {"secret", "hidden"}) EXPECT_FALSE(capture.contains(secret)) << secret;
}

}  // namespace
}  // namespace qrx::testing
