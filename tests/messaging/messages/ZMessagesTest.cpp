/*
 * Drives a ZMessages collection by hand and checks what its callers, its client and its list get
 * to hear. The tests play the list's part by calling onObjectBound, onItemAdded, onQueryDone and
 * the like themselves, while HTTP replies come from a scripted transport. Work queued on the
 * manual executor does not move until run() or settle() is called, so a test can place an event
 * before or after a reply. Answers and calls are flattened to strings and mostly compared as whole
 * sequences, so a missing, doubled or reordered one fails the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stateNames.h"
#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/messages/ZMessages.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/support/ScriptedPlexwire.h"
#include "tests/messaging/messages/MessagesFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = ScriptedTransport::Reply;

// Records "add <index>", "interval <seconds>" and "deinitialize"; answers nothing.
class RecordingHorizon final : public ZMConsumptionHorizon {
public:
    // The empty and null arguments are enough here, because the three overrides below write to the
    // recorder and touch nothing else.
    RecordingHorizon() : ZMConsumptionHorizon({}, ZUri("https://x.example.com"), "CH1", nullptr, nullptr) {}
    void add(int64_t index, Callback) override { calls.record("add " + std::to_string(index)); }
    void setInterval(int64_t seconds) override { calls.record("interval " + std::to_string(seconds)); }
    void deinitialize() override { calls.record("deinitialize"); }
    CallRecorder calls;
};

// "<tag> <status>/<code>[ message]: <index>,<index>..." for pages, ": <index>" or ": null" for one message.
struct Answers {
    // Pages, single messages and plain results share this one list, in the order their callbacks
    // ran. That lets a test check the order across different kinds of request.
    std::vector<std::string> seen;
    // The returned callback copies the tag but holds a pointer to this object, so Answers must
    // outlive each callback that may still run. Messages 7, 8 and 9 under "last" become "last
    // 200/200: 7,8,9"; an empty page ends right after ": ".
    IZMessages::MessagesCallback page(const std::string& tag) {
        return [this, tag](std::shared_ptr<IZMResult> result, std::list<std::shared_ptr<IZMessage>> messages) {
            std::string indexes;
            for (const auto& message : messages) {
                // The cast is to a reference, so a message of another type throws instead of being
                // skipped.
                indexes += (indexes.empty() ? "" : ",") +
                           std::to_string(dynamic_cast<ZMessageInternal&>(*message).getRawIndex());
            }
            seen.push_back(tag + " " + text(*result) + ": " + indexes);
        };
    }
    // A null message is written as "null", which tells a failed send apart from one answered with
    // a message.
    IZMessages::MessageCallback sent(const std::string& tag) {
        return [this, tag](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMessage> message) {
            seen.push_back(tag + " " + text(*result) + ": " +
                           (message ? std::to_string(dynamic_cast<ZMessageInternal&>(*message).getRawIndex())
                                    : std::string("null")));
        };
    }
    // There is no colon part here, so a removal reads "removed 204/0".
    ZMResultCallback result(const std::string& tag) {
        return [this, tag](std::shared_ptr<IZMResult> result) { seen.push_back(tag + " " + text(*result)); };
    }
    // The message is added with its leading space only if there is one; otherwise the text stops
    // at the code and expected strings need no trailing blank.
    static std::string text(const IZMResult& result) {
        return std::to_string(result.getStatus()) + "/" + std::to_string(result.getCode()) +
               (result.getMessage().empty() ? "" : " " + result.getMessage());
    }
};

nlohmann::json item(const std::string& sid) { return {{"sid", sid}, {"text", "hi " + sid}}; }

class ZMessagesTest : public ::testing::Test {
protected:
    // The list name is set here because make() does not set it; a test that builds its own
    // collection has to set it again.
    ZMessagesTest() {
        client->executor = executor;
        client->transport = plexwire;
        messages->setListName("CH1.messages");
    }
    // The destructor body runs before the members are destroyed, so the executor stops while the
    // answers its callbacks point to still exist.
    ~ZMessagesTest() override { executor->stop(); }

    void run() { executor->runPending(); }
    // Replies, their continuations and the answers they post.
    void settle() {
        // One task may queue the next: a reply, then its continuation, then the answer. Each round
        // runs what is pending and then moves time on, so that delayed work falls due for the next
        // round. Five rounds are a fixed bound; nothing checks that the queue is empty afterwards.
        for (int i = 0; i < 5; ++i) {
            executor->runPending();
            executor->advancePastEveryDeadline();
        }
    }
    // Initialised over its fake list, which is bound and subscribed.
    FakeDataList& ready() {
        // initialize() has to come first, since the list that the two callbacks speak for is
        // fetched from the factory after it.
        messages->initialize();
        FakeDataList& list = *factory->list();
        messages->onObjectBound(factory->list());
        messages->onSubscriptionStateChanged();
        return list;
    }
    // Each call builds another collection on the same factory, client, channel and horizon, so
    // their records add up over the collections a test makes. A test with several rounds must
    // allow for that or clear the records.
    std::shared_ptr<ZMessages> make() {
        return std::make_shared<ZMessages>(factory, client, channel, ZUri("https://m.example.com/v1/Conversations/CH1/Messages"),
                                           nullptr, horizon, results, "CH1");
    }

    // Members are initialised in the order they are declared, and several take earlier ones: the
    // transport needs the executor, the plexwire needs the transport, and make() reads the
    // factory, client, channel, horizon and results. Keep messages below all of these.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(executor);
    std::shared_ptr<ScriptedPlexwire> plexwire = std::make_shared<ScriptedPlexwire>(transport);
    std::shared_ptr<MessageEventsClient> client = std::make_shared<MessageEventsClient>();
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>("CH1");
    std::shared_ptr<MessagesFactory> factory = std::make_shared<MessagesFactory>();
    std::shared_ptr<RecordingHorizon> horizon = std::make_shared<RecordingHorizon>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<ZMessages> messages = make();
    Answers answers;
};

TEST_F(ZMessagesTest, ReachesItsInitialisedStateOnceTheListIsBoundAndSubscribedInEitherOrder) {
    for (bool boundFirst : {true, false}) {
        messages = make();
        messages->setListName("CH1.messages");
        std::vector<int32_t> seen;
        messages->stateChanged().connect([&](int32_t, int32_t to) { seen.push_back(to); });
        messages->initialize();
        // Lists are counted from 0, so the last one made belongs to the collection of this round.
        auto list = factory->list(factory->listsMade() - 1);
        ASSERT_EQ(list->name, "CH1.messages");
        if (boundFirst) messages->onObjectBound(list); else messages->onSubscriptionStateChanged();
        // One of the two signals is not enough, whichever comes first; the state moves on with the
        // second.
        EXPECT_EQ(messages->getCollectionState(), StateInitializing);
        if (boundFirst) messages->onSubscriptionStateChanged(); else messages->onObjectBound(list);
        EXPECT_THAT(seen, ElementsAre(StateInitializing, StateMessagesInitialized));
    }
    // Three collections were built on this one horizon: the fixture's own and one per round. Each
    // sets the interval once, and replacing a collection without a shutdown records no
    // "deinitialize".
    EXPECT_THAT(horizon->calls.calls(), ElementsAre("interval 5", "interval 5", "interval 5"));
}

// An index in unreadable is still reported by the query, but no item is put in the list for it.
struct PageCase {
    const char* name;
    std::vector<int64_t> reported;
    std::vector<int64_t> unreadable;
    const char* answer;
};

TEST_F(ZMessagesTest, APageHoldsTheReportedMessagesOldestFirstLeavingOutUnreadableItems) {
    const PageCase cases[] = {
        {"one", {7}, {}, "one 200/200: 7"},
        {"last", {7, 8, 9}, {}, "last 200/200: 7,8,9"},
        {"none", {}, {}, "none 200/200: "},
        {"gap", {3, 4, 5}, {4}, "gap 200/200: 3,5"},
    };
    FakeDataList& list = ready();
    // The collection numbers its queries from 1, so counting up once per query gives the id of the
    // one just made.
    int id = 0;
    for (const PageCase& c : cases) {
        for (int64_t index : c.reported) {
            // In "gap" the query reports 3, 4 and 5 but 4 gets no item, so the page is "3,5" and
            // still a 200.
            if (std::find(c.unreadable.begin(), c.unreadable.end(), index) == c.unreadable.end()) {
                list.setItem(index, item("IM" + std::to_string(index)));
            }
        }
        // The limit goes to the list; the page itself is built from the indexes that onQueryDone
        // reports. An empty report is a successful empty page, not an error.
        messages->getLastMessages(answers.page(c.name), 3);
        messages->onQueryDone(factory->list(), c.reported, ++id);
    }
    run();
    EXPECT_THAT(answers.seen, ElementsAre(cases[0].answer, cases[1].answer, cases[2].answer, cases[3].answer));
}

TEST_F(ZMessagesTest, QueriesGoToTheListUnchangedWithSeparateIdsAndEachIsAnsweredOnce) {
    FakeDataList& list = ready();
    list.setItem(7, item("IM7"));
    messages->getMessagesBefore(answers.page("before"), 7, 1);
    messages->getMessagesAfter(answers.page("after"), 7, 20);
    messages->getLastMessages(answers.page("last"), 50);
    // The last number of each entry is the query's id, which the list hands back when it finishes.
    EXPECT_THAT(list.calls.calls(), ElementsAre("before 7 1 1", "after 7 20 2", "last 50 3"));
    // Query 2 finishes before query 1, so answers are matched by id and not by order of asking.
    // Query 3 is left open and therefore has no answer below.
    messages->onQueryDone(factory->list(), {7}, 2);
    // The failed query is answered with the code 54 as both status and code, and the text "gone"
    // is not passed on. Shutdown records, by contrast, reach callers with their message.
    messages->onQueryError(factory->list(), ZErrorInfo(0, 54, "gone"), 1);
    // Both ids have been used up by now, so telling the end of either query again must not call
    // its callback a second time.
    messages->onQueryDone(factory->list(), {7}, 2);
    messages->onQueryError(factory->list(), ZErrorInfo(0, 54, "gone"), 1);
    run();
    EXPECT_THAT(answers.seen, ElementsAre("after 200/200: 7", "before 54/54: "));
    // The message came from the list once and stays cached.
    EXPECT_EQ(messages->getMessageByIndex(7), factory->message(7));
    EXPECT_EQ(messages->getMessageList().size(), 1u);
}

TEST_F(ZMessagesTest, AQueryBeforeTheListExistsIsAnswered102AtOnce) {
    // initialize() was not called, so there is no list to pass the query to.
    messages->getLastMessages(answers.page("early"), 3);
    EXPECT_THAT(answers.seen, IsEmpty());  // never on the caller's stack
    run();
    EXPECT_THAT(answers.seen, ElementsAre("early 102/102: "));
}

TEST_F(ZMessagesTest, AnItemIsParsedOnceWithItsMediaAndDeliveryRules) {
    FakeDataList& list = ready();
    // This item tests the fallbacks: a size of -5 is stored as 0, and an empty "medias" array
    // gives way to the single "media" entry, stored as "media:ME1". A missing subject is stored as
    // absent, while a missing dateUpdated becomes an empty string.
    list.setItem(1, {{"sid", "IM1"},
                     {"text", "hello"},
                     {"author", "me"},
                     {"timestamp", "2024-01-01T00:00:00Z"},
                     {"type", "media"},
                     {"media", {{"sid", "ME1"}, {"filename", "a.png"}, {"size", -5}, {"contentType", "image/png"}}},
                     {"medias", nlohmann::json::array()}});
    // A filled "medias" array supplies the media list by itself, yet the single "media" entry
    // still sets the mediaSid and mediaSize. The delivery object has no "total", which is stored
    // as 0.
    list.setItem(2, {{"sid", "IM2"},
                     {"subject", "re"},
                     {"media", {{"sid", "ME1"}, {"size", 1024u}}},
                     {"medias", {{{"sid", "ME2"}, {"category", "body"}}, {{"sid", "ME3"}, {"category", "history"}}}},
                     {"delivery", {{"read", "all"}}}});
    messages->onItemAdded(factory->list(), 1);
    messages->onItemAdded(factory->list(), 2);
    EXPECT_THAT(factory->message(1)->stores.calls(),
                ElementsAre("body=hello", "subject=absent", "contentSid=absent", "author=me",
                            "dateCreated=2024-01-01T00:00:00Z", "sid=IM1", "dateUpdated=", "lastUpdatedBy=",
                            "attributes=", "type=media", "mediaFileName=a.png", "mediaSid=ME1", "mediaSize=0",
                            "mediaContentType=image/png", "medias=media:ME1", "memberSid=", "initialize"));
    const std::vector<std::string> second = factory->message(2)->stores.calls();
    // The first ten stores have the same keys as for item 1, so the comparison starts at
    // mediaFileName, the eleventh. A "delivery" store appears only for this item, since item 1 has
    // no delivery.
    EXPECT_THAT(std::vector<std::string>(second.begin() + 10, second.end()),
                ElementsAre("mediaFileName=", "mediaSid=ME1", "mediaSize=1024", "mediaContentType=",
                            "medias=body:ME2,history:ME3", "delivery=0", "memberSid=", "initialize"));
    EXPECT_EQ(second[1], "subject=re");

    // Added again (as after a query): raised again, not read again.
    list.setItem(1, {{"sid", "IM1"}, {"text", "changed"}});
    messages->onItemAdded(factory->list(), 1);
    // 17 is the length of the first parse's list above, so the changed text was not stored.
    EXPECT_EQ(factory->message(1)->stores.calls().size(), 17u);
    EXPECT_THAT(client->events.calls(), ElementsAre("added 1", "added 2", "added 1"));
    // An item the list cannot give raises nothing.
    messages->onItemAdded(factory->list(), 3);
    EXPECT_EQ(client->events.calls().size(), 3u);
}

struct KeyCase {
    const char* path;
    nlohmann::json item;
    const char* store;   // the last store, "" for none
    const char* event;   // "" for none
};

TEST_F(ZMessagesTest, EachChangedPathStoresItsValueAndReportsItsKind) {
    // An event reads "updated <index> <kind>", with kind 0 for text, 1 for attributes, 2 for
    // delivery and 3 for subject. A value of the wrong type still counts as a change: a numeric
    // subject is stored as absent and a delivery that is no object as none, and both are reported.
    // Dates, contentSid and lastUpdatedBy are stored silently, while changes to author and medias
    // are neither stored nor reported.
    const KeyCase cases[] = {
        {"/text", {{"text", "new"}}, "body=new", "updated 1 0"},
        {"/subject", {{"subject", 5}}, "subject=absent", "updated 1 3"},
        {"/attributes", {{"attributes", "{\"a\":1}"}}, "attributes={\"a\":1}", "updated 1 1"},
        {"/delivery", {{"delivery", {{"total", 4}}}}, "delivery=4", "updated 1 2"},
        {"/contentSid", {{"contentSid", "HX1"}}, "contentSid=HX1", ""},
        {"/dateUpdated", {{"dateUpdated", "d2"}}, "dateUpdated=d2", ""},
        {"/dateCreated", {{"dateCreated", "d1"}}, "dateCreated=d1", ""},
        {"/lastUpdatedBy", {{"lastUpdatedBy", "you"}}, "lastUpdatedBy=you", ""},
        {"/author", {{"author", "you"}}, "", ""},
        {"/medias", {{"medias", nlohmann::json::array()}}, "", ""},
        {"/delivery", {{"delivery", "x"}}, "delivery=none", "updated 1 2"},
    };
    FakeDataList& list = ready();
    list.setItem(1, item("IM1"));
    messages->onItemAdded(factory->list(), 1);
    auto message = factory->message(1);
    for (const KeyCase& c : cases) {
        // Both records are cleared for each case, so the last entry read below can only come from
        // this case.
        message->stores.clear();
        client->events.clear();
        list.setItem(1, c.item);
        messages->onItemKeyChanged(factory->list(), 1, c.path);
        const std::vector<std::string> stores = message->stores.calls();
        EXPECT_EQ(stores.empty() ? "" : stores.back(), c.store) << c.path;
        const std::vector<std::string> events = client->events.calls();
        EXPECT_EQ(events.empty() ? "" : events.back(), c.event) << c.path;
    }
}

TEST_F(ZMessagesTest, DeliveryCountersWaitForASummaryAndSeveralPathsReportInOrder) {
    FakeDataList& list = ready();
    list.setItem(1, item("IM1"));
    messages->onItemAdded(factory->list(), 1);
    client->events.clear();
    // The item now has a delivery, but the message was parsed without one. A change to a single
    // counter has no summary to update, so it raises nothing.
    list.setItem(1, {{"delivery", {{"read", "all"}}}});
    messages->onItemKeyChanged(factory->list(), 1, "/delivery/read");
    EXPECT_THAT(client->events.calls(), IsEmpty());

    // This path builds the summary from the item. From then on the counter paths are reported too,
    // each as its own event of kind 2.
    messages->onItemKeyChanged(factory->list(), 1, "/delivery");
    messages->onItemKeyChanged(factory->list(), 1, "/delivery/total");
    messages->onItemKeyChanged(factory->list(), 1, "/delivery/read");
    // The item holds both new values before either path is told, yet each path reports only its
    // own kind. The events follow the order of the calls: attributes (1), then text (0).
    list.setItem(1, {{"text", "t"}, {"attributes", "{}"}, {"delivery", {{"read", "all"}}}});
    messages->onItemKeyChanged(factory->list(), 1, "/attributes");
    messages->onItemKeyChanged(factory->list(), 1, "/text");
    auto delivery = factory->message(1)->getAggregatedDelivery();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->getTotal(), 0);
    EXPECT_EQ(delivery->getRead(), ZMDeliveryAmountAll);
    EXPECT_THAT(client->events.calls(), ElementsAre("updated 1 2", "updated 1 2", "updated 1 2", "updated 1 1",
                                                    "updated 1 0"));
    // A message never cached changes nothing.
    messages->onItemKeyChanged(factory->list(), 9, "/text");
    EXPECT_EQ(client->events.calls().size(), 5u);
}

TEST_F(ZMessagesTest, ARemovalRaisesDeletedOnceAndDropsTheMessage) {
    FakeDataList& list = ready();
    list.setItem(1, item("IM1"));
    messages->onItemAdded(factory->list(), 1);
    messages->onItemRemoved(factory->list(), 1);
    // The first call already dropped the message, so this one finds nothing to report.
    messages->onItemRemoved(factory->list(), 1);
    EXPECT_THAT(client->events.calls(), ElementsAre("added 1", "deleted 1"));
    EXPECT_EQ(messages->getMessageByIndex(1), nullptr);
}

TEST_F(ZMessagesTest, SendBodiesCarryOnlyTheValuesGiven) {
    ready();
    // Both sends fail, which does not matter here: only the request bodies are looked at, and no
    // callback is given.
    transport->setFallback(Reply::failure(1, "down"));
    TestMessageOptions plain;
    plain.body = "hi";
    messages->sendMessage(plain, nullptr);
    TestMessageOptions full;
    // An empty body is still a given value and is sent as "". Fields left unset, as in the plain
    // options, do not appear in the JSON at all.
    full.body = "";
    full.subject = "s";
    full.attributes = "{\"a\":1}";
    full.mediaSids = {"ME1", "ME2"};
    full.contentSid = "HX1";
    full.contentVariables = "{\"1\":\"x\"}";
    messages->sendMessage(full, nullptr);
    run();
    const auto sent = transport->sent();
    // The indexing below needs two requests, so the test stops here if there are fewer.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "https://m.example.com/v1/Conversations/CH1/Messages");
    EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json({{"body", "hi"}}));
    EXPECT_EQ(nlohmann::json::parse(sent[1].body),
              nlohmann::json({{"body", ""},
                              {"subject", "s"},
                              {"attributes", "{\"a\":1}"},
                              {"media_sids", {"ME1", "ME2"}},
                              {"content_sid", "HX1"},
                              {"content_variables", "{\"1\":\"x\"}"}}));
}

TEST_F(ZMessagesTest, ASendIsAnsweredOnceTheItemAtTheReturnedIndexIsParsed) {
    FakeDataList& list = ready();
    transport->script(Reply::http(201, R"({"index":4,"sid":"IM4"})"));
    transport->script(Reply::http(201, R"({"index":4,"sid":"IM4"})"));
    messages->sendMessage(TestMessageOptions{}, answers.sent("first"));
    settle();
    // The 201 reply names index 4, but no message has been parsed at that index, so the send is
    // held back until onItemAdded brings it.
    EXPECT_THAT(answers.seen, IsEmpty());
    list.setItem(4, item("IM4"));
    messages->onItemAdded(factory->list(), 4);
    run();
    EXPECT_THAT(answers.seen, ElementsAre("first 200/200: 4"));
    // Parsed already: answered at once.
    messages->sendMessage(TestMessageOptions{}, answers.sent("again"));
    settle();
    EXPECT_THAT(answers.seen, ElementsAre("first 200/200: 4", "again 200/200: 4"));
}

TEST_F(ZMessagesTest, AFailedSendAnswersItsRecordAndNoMessageAnd2xxWithACodeIsNoSuccess) {
    ready();
    transport->script(Reply::http(400, R"({"status":400,"code":50000,"message":"bad"})"));
    // A 2xx reply without the index: a record with a 2xx status and a code.
    transport->script(Reply::http(200, "{}"));
    messages->sendMessage(TestMessageOptions{}, answers.sent("bad"));
    settle();
    messages->sendMessage(TestMessageOptions{}, answers.sent("odd"));
    settle();
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0], "bad 400/50000 bad: null");
    // Searching from position 0 makes this a prefix check: the status must be 0 and not the
    // reply's 200, while the code is left open.
    EXPECT_EQ(answers.seen[1].rfind("odd 0/", 0), 0u) << answers.seen[1];
    EXPECT_NE(answers.seen[1].find(": null"), std::string::npos);
}

TEST_F(ZMessagesTest, ASendWhoseItemCannotArriveHearsWhyAfterAShutdownOrASkippedList) {
    struct Case {
        const char* name;
        // A list that fails to open is skipped while still initialising.
        bool bound;
        // The lambdas capture the fixture and read messages when called, so they end the
        // collection built in the current round, not the one that existed when the table was made.
        std::function<void()> end;
        const char* heard;
    };
    const Case cases[] = {
        {"shutdown", true, [this] { messages->shutdown(ZErrorInfo(0, 20500, "left")); }, "send 0/20500 left: null"},
        {"skipped list", false, [this] { messages->onError(factory->list(), ZErrorInfo(500, 54500, "failed")); },
         "send 500/54500 failed: null"},
    };
    for (const Case& test : cases) {
        // The reply comes before the end (the send waits for its item) or after it.
        for (bool replyFirst : {true, false}) {
            SCOPED_TRACE(std::string(test.name) + (replyFirst ? ", reply first" : ", reply after"));
            messages = make();
            messages->setListName("CH1.messages");
            answers.seen.clear();
            if (test.bound) {
                ready();
            } else {
                messages->initialize();
            }
            transport->script(Reply::http(201, R"({"index":3,"sid":"IM3"})"));
            messages->sendMessage(TestMessageOptions{}, answers.sent("send"));
            // With the reply first, the send is already waiting for item 3 when the collection
            // ends. Otherwise the reply reaches a collection that has ended. Both must hear the
            // same record, although the server accepted the message.
            if (replyFirst) settle();
            EXPECT_THAT(answers.seen, IsEmpty());
            test.end();
            settle();
            EXPECT_THAT(answers.seen, ElementsAre(test.heard));
        }
    }
}

// Its list, subscribed again, tells the items added while the collection was
// deinitialised: the send waits through it for its item instead of hearing an error.
TEST_F(ZMessagesTest, ASendWhoseItemCameWhileDeinitialisedIsAnsweredOnceTheListTellsItAfterInitialize) {
    enum class ReplyComes { BeforeDeinitialize, WhileDeinitialised, AfterInitialize };
    for (ReplyComes when :
         {ReplyComes::BeforeDeinitialize, ReplyComes::WhileDeinitialised, ReplyComes::AfterInitialize}) {
        SCOPED_TRACE(static_cast<int>(when));
        messages = make();
        messages->setListName("CH1.messages");
        answers.seen.clear();
        ready();
        // Earlier rounds made lists on the same factory, so this round's list is picked by number
        // and kept for the calls below.
        const std::shared_ptr<FakeDataList> list = factory->list(factory->listsMade() - 1);
        transport->script(Reply::http(201, R"({"index":3,"sid":"IM3"})"));
        messages->sendMessage(TestMessageOptions{}, answers.sent("send"));
        if (when == ReplyComes::BeforeDeinitialize) settle();
        messages->deinitialize();
        if (when == ReplyComes::WhileDeinitialised) settle();
        // The item is put in the list while the collection is deinitialised, with no callback to
        // tell it so.
        list->setItem(3, item("IM3"));
        messages->initialize();
        if (when == ReplyComes::AfterInitialize) settle();
        // Having the item in the list is not enough, nor is being initialised again: the send
        // stays open until onItemAdded names index 3.
        EXPECT_THAT(answers.seen, IsEmpty());
        messages->onItemAdded(list, 3);
        settle();
        EXPECT_THAT(answers.seen, ElementsAre("send 200/200: 3"));
    }
}

TEST_F(ZMessagesTest, ASendWhoseItemCameAndWentBeforeItsReplyIsAnsweredWithThatMessage) {
    FakeDataList& list = ready();
    transport->script(Reply::http(201, R"({"index":3,"sid":"IM3"})"));
    messages->sendMessage(TestMessageOptions{}, answers.sent("send"));
    list.setItem(3, item("IM3"));
    messages->onItemAdded(factory->list(), 3);
    // The item comes and goes before settle() delivers the reply that names its index. The message
    // must stay reachable for the open send even though the cache has dropped it, as the null
    // lookup below shows.
    messages->onItemRemoved(factory->list(), 3);
    settle();
    EXPECT_THAT(answers.seen, ElementsAre("send 200/200: 3"));
    EXPECT_EQ(messages->getMessageByIndex(3), nullptr);
    EXPECT_THAT(client->events.calls(), ElementsAre("added 3", "deleted 3"));
}

TEST_F(ZMessagesTest, ARequestWhoseCollectionGoesBeforeTheReplyIsStillAnswered) {
    struct Case {
        const char* name;
        Reply reply;
        bool send;
        const char* answer;
    };
    // An accepted send still needs its message, which can no longer arrive, so it hears the
    // shutdown record. A refusal and a removal are complete with the reply itself, so they are
    // answered from it.
    const Case cases[] = {
        {"sent", Reply::http(201, R"({"index":3,"sid":"IM3"})"), true, "sent 0/20500 left: null"},
        {"refused", Reply::http(403, R"({"status":403,"code":50403,"message":"no"})"), true, "refused 403/50403 no: null"},
        {"removed", Reply::http(204), false, "removed 204/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages = make();
        messages->setListName("CH1.messages");
        answers.seen.clear();
        ready();
        // This message is made without a list, so it needs a sid stored by hand: removal works by
        // sid.
        auto message = std::make_shared<RecordingMessage>(results, 1);
        message->storeSid("IM1");
        transport->script(c.reply);
        if (c.send) {
            messages->sendMessage(TestMessageOptions{}, answers.sent(c.name));
        } else {
            messages->removeMessage(message, answers.result(c.name));
        }
        // The conversation is left: it shuts its collection down and lets it go.
        messages->shutdown(ZErrorInfo(0, 20500, "left"));
        // The test's reference is gone before the reply is processed, so answering must not depend
        // on the caller keeping the collection.
        messages.reset();
        settle();
        EXPECT_THAT(answers.seen, ElementsAre(c.answer));
    }
}

TEST_F(ZMessagesTest, WithoutTheClientNothingIsSentAndNobodyIsAnswered) {
    ready();
    auto message = std::make_shared<RecordingMessage>(results, 1);
    message->storeSid("IM1");
    // The collection must not keep the client alive, or dropping this pointer would change
    // nothing. Unlike after a shutdown, callers then hear nothing at all.
    client.reset();
    messages->sendMessage(TestMessageOptions{}, answers.sent("send"));
    messages->removeMessage(message, answers.result("remove"));
    settle();
    EXPECT_EQ(transport->sentCount(), 0u);
    EXPECT_THAT(answers.seen, IsEmpty());
}

TEST_F(ZMessagesTest, RemoveDeletesBySidAndKeepsTheMessageUntilItsItemGoes) {
    FakeDataList& list = ready();
    // The space in the sid shows that it is escaped when put in the URL: "IM 1" becomes "IM%201".
    list.setItem(1, item("IM 1"));
    messages->onItemAdded(factory->list(), 1);
    // No sid is stored, so the removal is answered 102 without a request; that is why only two
    // requests are counted below.
    auto unnamed = std::make_shared<RecordingMessage>(results, 2);
    // The body is filled in so that the check at the end can show that the warning about this
    // message does not log its text.
    unnamed->body = "secret text";
    LogCapture log;
    ScopedLogger logger{0};
    messages->removeMessage(unnamed, answers.result("unnamed"));
    transport->script(Reply::http(204));
    transport->script(Reply::http(404, R"({"status":404,"code":50404,"message":"gone"})"));
    messages->removeMessage(factory->message(1), answers.result("first"));
    settle();
    messages->removeMessage(factory->message(1), answers.result("second"));
    settle();
    EXPECT_THAT(answers.seen, ElementsAre("unnamed 102/102", "first 204/0", "second 404/50404 gone"));
    const auto sent = transport->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, 3);
    EXPECT_EQ(sent[0].url, "https://m.example.com/v1/Conversations/CH1/Messages/IM%201");
    EXPECT_EQ(sent[0].headers.count("X-Zelkor-Mutation-Id"), 1u);
    EXPECT_TRUE(sent[0].body.empty());
    // A successful delete does not touch the cache; the message leaves it when the list reports
    // its item removed.
    EXPECT_NE(messages->getMessageByIndex(1), nullptr);
    log.sync();
    EXPECT_FALSE(log.contains("secret text"));
    EXPECT_TRUE(log.contains("messages: message has empty sid, can't remove. "));
}

TEST_F(ZMessagesTest, AfterShutdownEveryRequestHearsTheRecordAndPendingQueriesToo) {
    FakeDataList& list = ready();
    messages->getLastMessages(answers.page("pending"), 3);
    messages->shutdown(ZErrorInfo(500, 5, "stop"));
    EXPECT_EQ(messages->getCollectionState(), StateShutdown);
    EXPECT_THAT(horizon->calls.calls(), ElementsAre("interval 5", "deinitialize"));
    messages->getMessagesBefore(answers.page("before"), 1, 1);
    messages->sendMessage(TestMessageOptions{}, answers.sent("send"));
    // Even a null message gets the shutdown record, so the state is answered for before the
    // message matters.
    messages->removeMessage(nullptr, answers.result("remove"));
    // Neither read position call reaches the horizon after a shutdown: its record below has no
    // "add" entry.
    messages->setLastConsumedMessageIndex(3, nullptr);
    messages->setNoMessagesConsumed(nullptr);
    // The list's late calls do nothing.
    messages->onQueryDone(factory->list(), {}, 1);
    list.setItem(1, item("IM1"));
    messages->onItemAdded(factory->list(), 1);
    run();
    EXPECT_THAT(answers.seen, ElementsAre("pending 500/5 stop: ", "before 500/5 stop: ", "send 500/5 stop: null",
                                          "remove 500/5 stop"));
    // The later "before" query is not passed to the list, and the collection stops observing it.
    EXPECT_THAT(list.calls.calls(), ElementsAre("last 3 1", "removeObserver"));
    EXPECT_THAT(horizon->calls.calls(), ElementsAre("interval 5", "deinitialize"));
    EXPECT_THAT(client->events.calls(), IsEmpty());
    // Shut down once.
    messages->shutdown(ZErrorInfo(0, 1, "again"));
    messages->getLastMessages(answers.page("later"), 1);
    run();
    EXPECT_EQ(answers.seen.back(), "later 500/5 stop: ");
}

TEST_F(ZMessagesTest, ReinitialisingResubscribesTheSameListAndIsReadyAtOnce) {
    FakeDataList& list = ready();
    messages->deinitialize();
    EXPECT_EQ(messages->getCollectionState(), StateNotInitialized);
    messages->initialize();
    // No callback is made by hand here: the list was bound before, so the collection need not wait
    // for it again.
    EXPECT_EQ(messages->getCollectionState(), StateMessagesInitialized);
    EXPECT_EQ(factory->listsMade(), 1u);
    EXPECT_THAT(list.calls.calls(), ElementsAre("unsubscribe", "resubscribe"));
    // Unlike shutdown(), deinitialize() leaves the horizon running.
    EXPECT_THAT(horizon->calls.calls(), ElementsAre("interval 5"));
}

TEST_F(ZMessagesTest, AMissingListWhileInitialisingSkipsAndNamesTheConversation) {
    LogCapture log;
    ScopedLogger logger{0};
    messages->initialize();
    // Code 54300 is logged twice: once as a plain error and once in words that name the
    // conversation.
    messages->onError(factory->list(), ZErrorInfo(404, 54300, "not found"));
    EXPECT_EQ(messages->getCollectionState(), StateMessagesSkip);
    log.sync();
    EXPECT_TRUE(log.contains("messages: error 54300 not found"));
    EXPECT_TRUE(log.contains("messages: Probably channel state is inconsistent in the cloud: messages sync list "
                             "not found { channelSid: CH1 }"));
    // Skipped, it can be initialised again.
    messages->initialize();
    EXPECT_EQ(messages->getCollectionState(), StateInitializing);
}

TEST_F(ZMessagesTest, TheReadPositionGoesToTheHorizonAndComesFromTheConversation) {
    // Having consumed nothing is passed on as index -1. The collection need not be initialised for
    // this.
    messages->setNoMessagesConsumed(nullptr);
    messages->setLastConsumedMessageIndex(7, nullptr);
    EXPECT_THAT(horizon->calls.calls(), ElementsAre("interval 5", "add -1", "add 7"));
    // The value 42 shows that the index is left untouched when the call returns false.
    int64_t index = 42;
    EXPECT_FALSE(messages->getLastConsumedMessageIndex(index));
    EXPECT_EQ(index, 42);
    channel->lastConsumedIndex = 6;
    EXPECT_TRUE(messages->getLastConsumedMessageIndex(index));
    EXPECT_EQ(index, 6);
    // The collection does not keep the channel alive; once it is gone, the read position is
    // reported as unknown and getChannel() returns null.
    channel.reset();
    EXPECT_FALSE(messages->getLastConsumedMessageIndex(index));
    EXPECT_EQ(messages->getChannel(), nullptr);
}

TEST_F(ZMessagesTest, InShutdownTheListCallbacksOnlyNoteTheSubscription) {
    messages->initialize();
    messages->shutdown(ZErrorInfo());
    messages->onObjectBound(factory->list());
    messages->onSubscriptionStateChanged();
    // The same code moves an initialising collection to the skipped state, but it must not bring
    // one out of shutdown.
    messages->onError(factory->list(), ZErrorInfo(0, 54300, "x"));
    EXPECT_EQ(messages->getCollectionState(), StateShutdown);
    // Unlike the list's callbacks, deinitialize() does take the collection out of the shutdown
    // state.
    messages->deinitialize();
    EXPECT_EQ(messages->getCollectionState(), StateNotInitialized);
}

}  // namespace
}  // namespace qrx::testing
