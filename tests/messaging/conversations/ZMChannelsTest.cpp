/*
 * Runs a real ZMChannels through start, paging, live map changes, fetches, creates and shutdown,
 * surrounded by fakes that note what they are told as short strings. Queued work waits until a
 * test runs the manual executor, so replies, map events and reports arrive in the order the test
 * lays down. ListHarness builds the list and its neighbours; its start must come before
 * answerPage, because start binds the map and leads to the first page request. Tests then compare
 * the recorded calls, the user list, the cache and the callers' answers. Table tests build a fresh
 * harness per case, so no state passes between cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/conversations/ZMChannels.h"
#include "messaging/data/IZMChannelOptions.h"
#include "messaging/data/ZMResult.h"
#include "tests/messaging/conversations/ChannelTest.h"
#include "tests/messaging/conversations/ChannelsFakes.h"
#include "tests/support/LogCapture.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using Reply = ScriptedTransport::Reply;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

const std::string kChannelsLink = "https://messaging.example.com/v1/Conversations";
const std::string kCurrentUserLink = "https://messaging.example.com/v1/Users/me";

// Records the list's own report of the end as "2" and, as the client does
// when the list reaches 8, "1" and "2 by client" when nothing is waiting.
class ListClient : public RecordingClient {
public:
    using RecordingClient::RecordingClient;
    void onClientSynchronization(ZMClientSynchronization value) override {
        events.record(std::to_string(value));
    }
};

// Create options that carry a friendly name and perhaps a type. An unset type is kept apart from 0
// and 1, as the create tests expect a private conversation when none is chosen.
class Options : public IZMChannelOptions {
public:
    Options(std::string friendlyName, optional<int32_t> type) : friendlyName_(std::move(friendlyName)), type_(type) {}
    std::string getFriendlyName() const override { return friendlyName_; }
    std::string getAttributes() const override { return {}; }
    std::string getUniqueName() const override { return {}; }
    optional<int32_t> getType() const override { return type_; }

private:
    std::string friendlyName_;
    optional<int32_t> type_;
};

std::shared_ptr<const tessel::MapItem> mapItem(const std::string& key, json data) {
    return std::make_shared<const tessel::MapItem>(key, std::move(data), std::nullopt, std::nullopt);
}

// One list on the manual executor with its neighbours fakes; table cases make one each.
struct ListHarness {
    // The sync client must be in the factory before the list is initialised. The listener plays
    // the client's part: it notes the moment the list is complete and looks at the waiting count
    // at that same moment, so the order of "1" and "2" in the events can be checked.
    ListHarness() {
        factory->syncClient = syncClient;
        channels->stateChanged().connect([this](int32_t, int32_t next) {
            if (next != StateChannelsInitialized) return;
            client->events.record("1");
            if (channels->getChannelsToSynchronizeCount() == 0) client->events.record("2 by client");
        });
    }
    // This body runs before the members are destroyed, so the executor stops while the objects its
    // tasks may use still exist.
    ~ListHarness() { executor->stop(); }

    void run() { executor->runPending(); }

    // Initialised, the map bound with these items, the first list page asked for.
    void start(std::vector<std::shared_ptr<const tessel::MapItem>> items = {}) {
        // initialize makes the factory create the map object before it returns, which is why
        // factory->map can be checked without running the executor. Opening is then reported by
        // hand with the fake map.
        channels->initialize("my.map");
        // A failed ASSERT returns from this helper, not from the test that called it.
        ASSERT_TRUE(factory->map);
        fakeMap = std::make_shared<FakeMap>(executor, "MP1", std::move(items));
        factory->map->onOpened(fakeMap);
        run();
    }
    // Answers the page request that is open. A token such as "p2" makes the list ask for a further
    // page; with the default the listing is complete.
    void answerPage(std::list<std::shared_ptr<IZMChannelDescriptor>> descriptors, const std::string& next = "") {
        requester->answerPage(makeResult(200), next, std::move(descriptors));
        run();
    }
    // Initialised with these private conversations listed.
    void startWith(const std::vector<std::string>& sids) {
        // Duplicate sids are passed on as they are, which the synchronisation cases rely on. The
        // state check makes sure the single page really completed the list.
        start();
        std::list<std::shared_ptr<IZMChannelDescriptor>> descriptors;
        for (const auto& sid : sids) descriptors.push_back(channelDescriptor(sid, "private"));
        answerPage(descriptors);
        ASSERT_EQ(channels->currentState(), StateChannelsInitialized);
    }
    // Searches the objects the factory made, not the list or its cache, so an object can still be
    // inspected after the list has dropped it. If several share a sid, the first one made is
    // returned; use factory->channels().back() for the newest.
    std::shared_ptr<FakeChannel> channel(const std::string& sid) {
        for (const auto& made : factory->channels()) {
            if (made->getSid() == sid) return made;
        }
        return nullptr;
    }
    std::vector<std::string> userSids() {
        std::vector<std::string> sids;
        for (const auto& listed : channels->getUserChannels()) sids.push_back(listed->getSid());
        return sids;
    }
    static std::vector<std::string> sidsOf(const IZMChannels::ChannelList& list) {
        std::vector<std::string> sids;
        for (const auto& listed : list) sids.push_back(listed->getSid());
        return sids;
    }
    // The handler adds a line made of the tag, two numbers, the message and "channel" or "null". A
    // refused create with HTTP status 400 and service code 50000 reads "create 400,50000,Bad
    // name,null".
    ZMChannels::ChannelCallback answer(const std::string& tag) { return answers.handler(tag); }

    // The declaration order matters: members are initialised from top to bottom, and the
    // transport, client, factory, results and list take members declared above them.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(executor);
    std::shared_ptr<ListClient> client =
        std::make_shared<ListClient>(executor, std::make_shared<ScriptedPlexwire>(transport));
    std::shared_ptr<FakeSyncClient> syncClient = std::make_shared<FakeSyncClient>();
    std::shared_ptr<ChannelsFactory> factory = std::make_shared<ChannelsFactory>(syncClient);
    std::shared_ptr<ScriptedListRequester> requester = std::make_shared<ScriptedListRequester>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<ZMChannels> channels =
        std::make_shared<ZMChannels>(factory, client, ZUri(kChannelsLink), ZUri(kCurrentUserLink),
                                     std::make_shared<RecordingTypingIndicator>(), requester, results, "CL1");
    std::shared_ptr<FakeMap> fakeMap;
    Answers answers;
};

// Being a harness itself, the fixture lets single-scenario tests use start, answerPage and
// channels directly. Table tests leave this harness idle and make their own.
class ZMChannelsTest : public ::testing::Test, public ListHarness {
protected:
    LogCapture capture;
    ScopedLogger logger{0};
};

// A public conversation on a page gets no object at all, just a log line, so the factory ends with
// one object for two descriptors.
TEST_F(ZMChannelsTest, OnlyPrivateConversationsOfTheServiceListAreTaken) {
    start();
    EXPECT_THAT(requester->calls.calls(), ElementsAre("list()"));
    answerPage({channelDescriptor("CH1", "public", {{"unique_name", "open"}}), channelDescriptor("CH2", "private")});
    EXPECT_EQ(channels->currentState(), StateChannelsInitialized);
    EXPECT_THAT(userSids(), ElementsAre("CH2"));
    ASSERT_EQ(factory->channels().size(), 1u);
    auto made = channel("CH2");
    ASSERT_TRUE(made);
    // The fake keeps both of its links in one string with a space between: the conversation's own
    // link and the one below the current user.
    EXPECT_EQ(made->url, kChannelsLink + "/CH2 " + kCurrentUserLink + "/Conversations/CH2");
    // Set up before listing, with the descriptor's values, not announced as added.
    EXPECT_THAT(made->calls.calls(), ElementsAre("sid(CH2)", "doc(CH2.doc)", "index(-1)", "level(0)",
                                                 "initialize(2,false)"));
    capture.sync();
    EXPECT_TRUE(capture.contains("CH1 since it is not private"));
}

// Two pages succeed and the third fails with 500. CH1 is not in the map, so its presence at the
// end shows that pages already taken are kept, while CH3 shows that the map is read as well.
TEST_F(ZMChannelsTest, AFailedListAfterTwoPagesFallsBackToTheMapWithoutDuplicates) {
    start({mapItem("CH2", {{"status", "joined"}}), mapItem("CH3", {{"status", "joined"}, {"type", "public"}})});
    answerPage({channelDescriptor("CH1", "private")}, "p2");
    answerPage({channelDescriptor("CH2", "private")}, "p3");
    EXPECT_THAT(requester->calls.calls(), ElementsAre("list()", "list(p2)", "list(p3)"));
    requester->answerPage(makeErrorResult(ZErrorInfo(500, 0, "boom")), "", {});
    run();
    // One ordered map query replaces the remaining pages, and the list still reaches its
    // initialised state.
    EXPECT_THAT(fakeMap->queries(), ElementsAre("asc 1000"));
    EXPECT_EQ(channels->currentState(), StateChannelsInitialized);
    // Every map item is taken, whatever its type; CH2 once.
    EXPECT_THAT(userSids(), UnorderedElementsAre("CH1", "CH2", "CH3"));
    EXPECT_EQ(factory->channels().size(), 3u);
    // The map item says "joined", which is status 1. In these tests "invited" is 0, and 2 is a
    // conversation without a participation, such as one the user has left.
    EXPECT_EQ(channel("CH3")->getStatus(), 1);
}

// What reaches the client after the list is complete, and after each conversation reports.
TEST_F(ZMChannelsTest, SynchronisationEndsOnceAfterTheListIsAnnounced) {
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::vector<std::string> finalBefore;  // fetched and finished before the list completes
        // The count right after the list completes. A duplicate counts again, so A B A gives 3,
        // while a conversation that is already final is left out, so F B with F final gives 1.
        int32_t waiting;
        // Sids reported as synchronised, in order; the word "shutdown" shuts the list down at that
        // point instead.
        std::vector<std::string> reports;
        // A plain "2" comes from the list when the waiting ends. With nothing waiting the list
        // adds none of its own, not even when an unknown CH9 reports. After A B A, the reports A,
        // B, B give one "2", while A alone gives none.
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"none listed", {}, {}, 0, {"CH9"}, {"1", "2 by client"}},
        {"A B A", {"A", "B", "A"}, {}, 3, {"A", "B", "B"}, {"1", "2"}},
        {"A B A, A reported only", {"A", "B", "A"}, {}, 3, {"A"}, {"1"}},
        {"one already final", {"F", "B"}, {"F"}, 1, {"B"}, {"1", "2"}},
        {"shut down before the last report", {"A"}, {}, 1, {"shutdown", "A"}, {"1"}},
        {"all already final", {"F"}, {"F"}, 0, {}, {"1", "2 by client"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness test;
        for (const auto& sid : c.finalBefore) {
            // No callback is needed here; the fetch just puts an object for the sid into the
            // cache, which the later listing finds.
            test.channels->getChannel(sid, nullptr);
            test.requester->answerEntry(makeResult(200), channelDescriptor(sid, "private"));
            // This has to happen before startWith, because the waiting count is built while the
            // list is taken. The object exists as soon as answerEntry returns, so no run is needed
            // first.
            test.channel(sid)->synchronization.store(3);
        }
        test.startWith(c.listed);
        EXPECT_EQ(test.channels->getChannelsToSynchronizeCount(), c.waiting);
        for (const auto& sid : c.reports) {
            if (sid == "shutdown") {
                test.channels->deinitialize();
            } else {
                test.channels->onChannelSynchronized(sid);
            }
        }
        // The executor is not run after the reports, so what is expected must have reached the
        // client during the calls themselves.
        EXPECT_THAT(test.client->events.calls(), ElementsAreArray(c.expected));
    }
}

TEST_F(ZMChannelsTest, LiveChangesOfTheMap) {
    struct Case {
        const char* name;
        // Type given to CH1 before the change: 1 is private, 0 is public. It decides whether a
        // removal also drops the object from the cache.
        int32_t type;
        std::function<void(ListHarness&)> change;
        std::string sid;
        // What the object with this sid records because of the change, in exact order.
        std::vector<std::string> calls;
        bool listed;
        bool cached;
    };
    // Builds a change that reports new data for CH1. The data is captured by value since the
    // returned function runs later, from the table loop.
    auto update = [](json data) {
        return [data](ListHarness& t) { t.channels->onItemUpdated(t.factory->map, "CH1", data.dump(), "{}"); };
    };
    // CH1 starts as joined with index 5. A changed level ends in updated(7), a changed index in
    // updated(2) and a changed status in updated(1); values that stay equal cause no call. The
    // index given as the text "5" equals the number 5, so "status changed" expects no index call.
    // A missing index becomes -1. A removed public conversation leaves the user list but stays
    // cached, while a private one is told it was left, is deleted and leaves both.
    const std::vector<Case> cases = {
        {"added", 1, [](ListHarness& t) { t.channels->onItemAdded(t.factory->map, "CH9"); }, "CH9",
         {"sid(CH9)", "doc(CH9.doc)", "index(3)", "level(1)", "initialize(0,true)"}, true, true},
        // Its add passed over as older than the update that came first.
        {"updated while not listed", 1,
         [](ListHarness& t) {
             // Index 4 and "joined" differ from the 3 and "invited" held by the fake map, so the
             // expected index(4) and initialize(1,true) show that the object is set up from the
             // update's own data.
             const json item = {{"status", "joined"},
                                {"lastConsumedMessageIndex", 4},
                                {"notificationLevel", "muted"},
                                {"sync_objects", {{"conversation", "CH9.doc"}}}};
             t.channels->onItemUpdated(t.factory->map, "CH9", item.dump(), "null");
         },
         "CH9", {"sid(CH9)", "doc(CH9.doc)", "index(4)", "level(1)", "initialize(1,true)"}, true, true},
        {"only the level changed", 1,
         update({{"status", "joined"}, {"lastConsumedMessageIndex", 5}, {"notificationLevel", "muted"}}), "CH1",
         {"initialize(1,false)", "level(1)", "updated(7)"}, true, true},
        {"index missing", 1, update({{"status", "joined"}, {"notificationLevel", "default"}}), "CH1",
         {"initialize(1,false)", "index(-1)", "updated(2)"}, true, true},
        {"status changed", 1,
         update({{"status", "invited"}, {"lastConsumedMessageIndex", "5"}, {"notificationLevel", "default"}}), "CH1",
         {"initialize(0,false)", "updated(1)"}, true, true},
        {"public removed", 0, [](ListHarness& t) { t.channels->onItemRemoved(t.factory->map, "CH1"); }, "CH1",
         {"initialize(2,false)", "updated(1)"}, false, true},
        {"private removed", 1, [](ListHarness& t) { t.channels->onItemRemoved(t.factory->map, "CH1"); }, "CH1",
         {"initialize(2,false)", "event(0,102," + messaging::kConversationLeftMessage + ")", "deleted"}, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness test;
        // CH9 is in the map but not on the page, so it starts unlisted. onItemAdded passes just
        // the sid, and the values for "added" come from this item.
        test.start({mapItem("CH9", {{"status", "invited"},
                                    {"lastConsumedMessageIndex", 3},
                                    {"notificationLevel", "muted"},
                                    {"sync_objects", {{"conversation", "CH9.doc"}}}})});
        test.answerPage({channelDescriptor("CH1", "private",
                                           {{"status", "joined"}, {"last_read_message_index", 5}})});
        auto listed = test.channel("CH1");
        ASSERT_TRUE(listed);
        // A page brings in private conversations only, so a listed public one is made by setting
        // the fake's type directly.
        listed->type.store(c.type);
        // Drops the calls from listing CH1, leaving those the change causes. CH9 has no object
        // yet, so its set-up calls remain to be compared.
        listed->calls.clear();
        c.change(test);
        test.run();
        auto changed = test.channel(c.sid);
        ASSERT_TRUE(changed);
        EXPECT_THAT(changed->calls.calls(), ElementsAreArray(c.calls));
        const auto sids = test.userSids();
        // Counting, instead of searching, also catches a conversation listed twice.
        EXPECT_EQ(std::count(sids.begin(), sids.end(), c.sid), c.listed ? 1 : 0);
        EXPECT_EQ(test.channels->getCachedChannel(c.sid) != nullptr, c.cached);
    }
}

// A unique name is found in the cache just as a sid is, and an empty id is refused with 102;
// neither sends a request. The second caller for CH7 joins the request already open, and one entry
// answers both.
TEST_F(ZMChannelsTest, GetChannelAnswersFromTheCacheOrWithOneRequestPerId) {
    startWith({"CH1"});
    channel("CH1")->setUniqueNameInternal("team");
    channels->getChannel("team", answer("by name"));
    channels->getChannel("", answer("empty"));
    channels->getChannel("CH7", answer("first"));
    channels->getChannel("CH7", answer("second"));
    run();
    EXPECT_THAT(requester->calls.calls(), ElementsAre("list()", "entry(CH7)"));
    EXPECT_THAT(answers.list, ElementsAre("by name 200,200,,channel", "empty 102,102,empty channel id,null"));
    requester->answerEntry(makeResult(200), channelDescriptor("CH7", "public", {{"unique_name", "open"}}));
    run();
    EXPECT_THAT(answers.list, ElementsAre("by name 200,200,,channel", "empty 102,102,empty channel id,null",
                                          "first 200,200,,channel", "second 200,200,,channel"));
    auto fetched = channel("CH7");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(channels->getCachedChannel("CH7"), fetched);
    EXPECT_EQ(channels->getCachedChannel("open"), fetched);
    // Fetching puts CH7 in the cache under its sid and its unique name "open", but does not make
    // it one of the user's conversations.
    EXPECT_THAT(userSids(), ElementsAre("CH1"));
    EXPECT_EQ(fetched->getType(), 0);
}

// The reply succeeds with 200 but its descriptor has no sid, so there is nothing to file an object
// under. The caller gets an error and no channel.
TEST_F(ZMChannelsTest, AnEntryNamingNoSidMakesNoObject) {
    startWith({});
    channels->getChannel("CH7", answer("get"));
    auto nameless = std::make_shared<ZMChannelDescriptor>(std::make_shared<ZMJson>(json{{"type", "public"}}), "");
    requester->answerEntry(makeResult(200), nameless);
    run();
    EXPECT_THAT(factory->channels(), IsEmpty());
    ASSERT_EQ(answers.list.size(), 1u);
    // "get 20500," is ten characters and ",null" is five. Checking the two ends leaves the message
    // text between them free to change.
    EXPECT_EQ(answers.list[0].substr(0, 10), "get 20500,");
    EXPECT_EQ(answers.list[0].substr(answers.list[0].size() - 5), ",null");
}

// The first argument picks the key, 0 for the last message and 1 for the friendly name; the second
// picks the direction, 0 ascending and 1 descending. C has no timestamp and sorts as the oldest.
TEST_F(ZMChannelsTest, SortingByLastMessageAndByFriendlyName) {
    startWith({"A", "B", "C"});
    channel("A")->setLastMessageTimestamp("2021-01-02T10:00:00.000Z");
    channel("B")->setLastMessageTimestamp("2021-01-01T10:00:00.000Z");
    EXPECT_THAT(sidsOf(channels->getUserChannelsSorted(0, 0)), ElementsAre("C", "B", "A"));
    EXPECT_THAT(sidsOf(channels->getUserChannelsSorted(0, 1)), ElementsAre("A", "B", "C"));
    channel("A")->setFriendlyNameInternal("alpha");
    channel("B")->setFriendlyNameInternal("Zeta");
    channel("C")->setFriendlyNameInternal("beta");
    // Names compare with case: the capital Z of "Zeta" comes before the small letters, so B is
    // ahead of "alpha" and "beta".
    EXPECT_THAT(sidsOf(channels->getUserChannelsSorted(1, 0)), ElementsAre("B", "A", "C"));
}

// Being initialised is the condition for a create, not just being started: with the first page
// still unanswered the refusal is 102 as before the start, and after shutdown it is 101. No
// request leaves in any of the three cases.
TEST_F(ZMChannelsTest, CreateIsRefusedBeforeInitialisationAndAfterShutdown) {
    channels->createConversation(std::make_shared<Options>("x", optional<int32_t>()), answer("not started"));
    start();
    ASSERT_EQ(channels->currentState(), StateUserChannelsInitializing);
    channels->createConversation(std::make_shared<Options>("x", optional<int32_t>()), answer("initialising"));
    channels->deinitialize();
    channels->createConversation(std::make_shared<Options>("x", optional<int32_t>()), answer("shut down"));
    run();
    EXPECT_EQ(transport->sentCount(), 0u);
    EXPECT_THAT(answers.list, ElementsAre("not started 102,102,,null", "initialising 102,102,,null",
                                          "shut down 101,101,,null"));
}

TEST_F(ZMChannelsTest, CreatedConversations) {
    struct Case {
        const char* name;
        optional<int32_t> type;
        Reply reply;
        // A new object gets its document before its sid, the reverse of listing. The type is set
        // when the options named one, and "handler" means the object was given the caller's
        // callback.
        std::vector<std::string> calls;  // of the object the reply names
        std::vector<std::string> listed;
        std::string answered;  // what the caller hears at once; empty when the object answers later
        // The total includes CH1 from the start, so 2 means a new object was made and 1 means none
        // was.
        size_t objects;
    };
    const std::string created = R"({"sid":"CH5","sync_objects":{"conversation":"CH5.doc"}})";
    const std::string listedReply = R"({"sid":"CH1","sync_objects":{"conversation":"CH1.doc"}})";
    const std::vector<Case> cases = {
        // Listed by the reply alone: joined, as the service makes its creator.
        {"private by default", {}, Reply::http(201, created),
         {"doc(CH5.doc)", "sid(CH5)", "initialize(1,false)", "handler"}, {"CH1", "CH5"}, "", 2},
        {"public by choice", 0, Reply::http(201, created), {"doc(CH5.doc)", "sid(CH5)", "type(0)", "handler"},
         {"CH1"}, "", 2},
        {"already listed", 1, Reply::http(201, listedReply), {"doc(CH1.doc)", "sid(CH1)", "type(1)", "handler"},
         {"CH1"}, "", 1},
        {"service error", {}, Reply::http(400, R"({"status":400,"code":50000,"message":"Bad name"})"), {}, {"CH1"},
         "create 400,50000,Bad name,null", 1},
        {"no sid", {}, Reply::http(201, R"({"sync_objects":{"conversation":"x"}})"), {}, {"CH1"},
         "create 20500,20500,conversation reply names no sid,null", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness test;
        test.startWith({"CH1"});
        // CH1 is reused in "already listed", so its calls from the start must not mix with those
        // of the create.
        test.channel("CH1")->calls.clear();
        // The reply has to be scripted before the create sends its request.
        test.transport->script(c.reply);
        test.channels->createConversation(std::make_shared<Options>("Team", c.type), test.answer("create"));
        test.run();
        ASSERT_EQ(test.transport->sentCount(), 1u);
        EXPECT_EQ(test.transport->sent()[0].url, kChannelsLink);
        EXPECT_EQ(test.factory->channels().size(), c.objects);
        EXPECT_THAT(test.userSids(), UnorderedElementsAreArray(c.listed));
        if (!c.calls.empty()) {
            // The second recorded call has the form "sid(CH5)"; three characters from position 4
            // give CH5. Rows with calls must therefore keep the sid second and three characters
            // long.
            auto made = test.channel(c.calls[1].substr(4, 3));
            ASSERT_TRUE(made);
            EXPECT_THAT(made->calls.calls(), ElementsAreArray(c.calls));
        }
        if (c.answered.empty()) {
            EXPECT_THAT(test.answers.list, IsEmpty());
        } else {
            EXPECT_THAT(test.answers.list, ElementsAre(c.answered));
        }
    }
}

// CH5 is cached through a fetch but not listed, so the reply must find it in the cache, not in the
// user list.
TEST_F(ZMChannelsTest, ACreateNamingACachedSidMakesNoSecondObject) {
    startWith({});
    channels->getChannel("CH5", nullptr);
    requester->answerEntry(makeResult(200), channelDescriptor("CH5", "public"));
    run();
    ASSERT_EQ(factory->channels().size(), 1u);
    transport->script(Reply::http(201, R"({"sid":"CH5","sync_objects":{"conversation":"CH5.doc"}})"));
    channels->createConversation(std::make_shared<Options>("x", optional<int32_t>()), answer("create"));
    run();
    EXPECT_EQ(factory->channels().size(), 1u);
    // The calls of the fetch are still recorded on this object, so the create's calls are looked
    // for among them instead of compared exactly.
    EXPECT_THAT(channel("CH5")->calls.calls(), ::testing::IsSupersetOf({"doc(CH5.doc)", "sid(CH5)", "handler"}));
}

// The create's reply and the map's item of the new conversation come in any
// order; once the map has removed the item (the user left), a later reply
// must not list the conversation again. The map's add may never come at all:
// the reply alone lists the conversation as joined, and the map's word on the
// participation wins whenever it comes.
TEST_F(ZMChannelsTest, TheMapHasTheLastWordOnListingACreatedConversation) {
    struct Case {
        const char* name;
        // Events in order. Each one is run to its end before the next, so a row describes one
        // exact sequence.
        std::vector<std::string> steps;
        std::vector<std::string> listed;
        // 1 comes from the reply alone, 0 from the map's "invited" and 2 from a removal.
        int32_t status;  // of the newest object
    };
    const std::vector<Case> cases = {
        {"only the reply", {"reply"}, {"CH5"}, 1},
        {"reply, listed as invited", {"reply", "added"}, {"CH5"}, 0},
        {"listed as invited, reply", {"added", "reply"}, {"CH5"}, 0},
        {"reply, listed, left", {"reply", "added", "removed"}, {}, 2},
        {"listed, reply, left", {"added", "reply", "removed"}, {}, 2},
        {"listed, left, reply", {"added", "removed", "reply"}, {}, 2},
        {"listed, left, listed again, reply", {"added", "removed", "added", "reply"}, {"CH5"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness test;
        // The item is in the fake map while the page is empty, so CH5 stays unlisted until a step
        // announces it. A "removed" step only tells the list, so a second "added" can still find
        // the item.
        test.start({mapItem("CH5", {{"status", "invited"}})});
        test.answerPage({});
        // Keeps the create open, which lets a step complete it at a chosen point. Index 0 below is
        // this first and only request.
        test.transport->script(Reply::never());
        test.channels->createConversation(std::make_shared<Options>("Team", optional<int32_t>()),
                                          test.answer("create"));
        test.run();
        for (const std::string& step : c.steps) {
            if (step == "reply") {
                ASSERT_TRUE(test.transport->complete(
                    0, Reply::http(201, R"({"sid":"CH5","sync_objects":{"conversation":"CH5.doc"}})")));
            } else if (step == "added") {
                test.channels->onItemAdded(test.factory->map, "CH5");
            } else {
                test.channels->onItemRemoved(test.factory->map, "CH5");
            }
            test.run();
        }
        EXPECT_THAT(test.userSids(), ElementsAreArray(c.listed));
        // The caller is still answered, by the object the reply names (the newest).
        ASSERT_FALSE(test.factory->channels().empty());
        // The steps can leave more than one object for CH5, and the channel helper would return
        // the oldest, so the last one made is checked.
        EXPECT_THAT(test.factory->channels().back()->calls.calls(), ::testing::Contains("handler"));
        EXPECT_EQ(test.factory->channels().back()->getStatus(), c.status);
    }
}

// A conversation's entry does not carry the user's participation: a listed
// conversation keeps the status its map item gave, whichever comes first.
TEST_F(ZMChannelsTest, AnEntryKeepsTheStatusOfAListedConversation) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"never listed", {"entry"}, 2},
        {"listed, then the entry", {"added", "entry"}, 1},
        {"the entry, then listed", {"entry", "added"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness test;
        test.start({mapItem("CH8", {{"status", "joined"}})});
        test.answerPage({});
        // Asked before the steps, so the request is already open when "added" comes first. The
        // later listing must not answer the caller twice.
        test.channels->getChannel("CH8", test.answer("get"));
        for (const std::string& step : c.steps) {
            if (step == "entry") {
                test.requester->answerEntry(makeResult(200), channelDescriptor("CH8", "private"));
            } else {
                test.channels->onItemAdded(test.factory->map, "CH8");
            }
            test.run();
        }
        ASSERT_TRUE(test.channel("CH8"));
        // The entry alone gives 2. With the map's "joined" item in play the status is 1 in both
        // orders, so a late entry does not reset it.
        EXPECT_EQ(test.channel("CH8")->getStatus(), c.status);
        EXPECT_THAT(test.answers.list, ElementsAre("get 200,200,,channel"));
    }
}

// An entry asked for before the conversation was listed comes back after its
// document changed it: the document tells only changes, so the entry's older
// texts would stay for good.
TEST_F(ZMChannelsTest, AnEntryAnsweredLateLeavesWhatTheDocumentOfACachedConversationGave) {
    start({mapItem("CH8", {{"status", "joined"}})});
    answerPage({});
    channels->getChannel("CH8", answer("get"));
    channels->onItemAdded(factory->map, "CH8");
    run();
    auto listed = channel("CH8");
    ASSERT_TRUE(listed);
    // These setters play the document's changes. Each value differs from the entry answered below,
    // including type 0 against "private", so an overwrite would show.
    listed->setFriendlyNameInternal("Renamed");
    listed->setUniqueNameInternal("renamed");
    listed->setAttributesInternal(R"({"n":225})");
    listed->setTypeInternal(0);
    // Leaves just the calls that the entry causes.
    listed->calls.clear();

    requester->answerEntry(makeResult(200), channelDescriptor("CH8", "private",
                                                              {{"friendly_name", "Before"},
                                                               {"unique_name", "before"},
                                                               {"attributes", "{}"}}));
    run();
    EXPECT_THAT(answers.list, ElementsAre("get 200,200,,channel"));
    EXPECT_THAT(factory->channels(), ElementsAre(listed));
    EXPECT_EQ(listed->getFriendlyName(), "Renamed");
    EXPECT_EQ(listed->getUniqueName(), "renamed");
    EXPECT_EQ(listed->getAttributes(), R"({"n":225})");
    EXPECT_EQ(listed->getType(), 0);
    // The entry still attaches the document and sid and repeats status 1, but sets no text, type,
    // index or level.
    EXPECT_THAT(listed->calls.calls(), ElementsAre("doc(CH8.doc)", "sid(CH8)", "initialize(1,false)"));
}

// CH7 is only cached, while CH1 is also listed, so the two cover both places from which shutdown
// ends objects.
TEST_F(ZMChannelsTest, ShutdownEndsEveryObjectOnceAndRefusesTheCallsAfter) {
    startWith({"CH1"});
    channels->getChannel("CH7", nullptr);
    requester->answerEntry(makeResult(200), channelDescriptor("CH7", "public"));
    run();
    channels->deinitialize();
    // The repeated call must add nothing; the exact counts below would grow if it ended the
    // objects again.
    channels->deinitialize();
    const std::string ended = "event(0,101," + messaging::kShutdownInProgressMessage + ")";
    // CH1 is in both the user list and the cache.
    const auto calls1 = channel("CH1")->calls.calls();
    const auto calls7 = channel("CH7")->calls.calls();
    // CH1 hears the end once for each place that holds it, and CH7 once.
    EXPECT_EQ(std::count(calls1.begin(), calls1.end(), ended), 2);
    EXPECT_EQ(std::count(calls7.begin(), calls7.end(), ended), 1);
    EXPECT_THAT(userSids(), IsEmpty());
    EXPECT_EQ(channels->getCachedChannel("CH7"), nullptr);
    EXPECT_THAT(channels->getMembersByIdentity("bob"), IsEmpty());
    std::vector<std::string> pages;
    // After shutdown the page callback is still called, with code 101, no token and no
    // descriptors, so a waiting caller is not left without an answer.
    channels->getChannels("", [&](std::shared_ptr<IZMResult> result, std::string token,
                                  IZMChannels::DescriptorList list) {
        pages.push_back(std::to_string(result->getCode()) + "," + token + "," + std::to_string(list.size()));
    });
    run();
    EXPECT_THAT(pages, ElementsAre("101,,0"));
}

}  // namespace
}  // namespace qrx::testing
