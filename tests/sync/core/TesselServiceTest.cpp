/*
 * Tests the service that answers requests from its own state and pushes events to subscribers. A
 * request goes through handle(), which returns the answer, and the tests call flush() before they
 * look at its pushes; changes made through secondWriter() reach the sink without that step. The
 * fixture gathers pushes and failures in lists and supplies the clock, so a test moves time by
 * assigning a number. Most suites are tables of cases covering revisions, paging, replay,
 * statuses, malformed requests, scripted answers and push modes, and single tests cover how these
 * combine.
 */
#include "tests/support/tessel/TesselService.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qrx {
namespace {

using testing::TesselAnswer;
using testing::TesselHeaders;
using testing::TesselKind;
using testing::TesselMessage;
using testing::TesselPushKind;
using testing::TesselPushMode;
using testing::TesselRelease;
using testing::TesselReply;
using testing::TesselRequest;
using testing::TesselScripted;
using testing::TesselSeed;
using testing::TesselService;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using nlohmann::json;
namespace wire = testing::tessel_wire;

const std::string kAddress = "https://tessel.example.com";
const std::string kSubscriptions = "https://subscriptions.example.com/v4/Subscriptions";
constexpr int64_t kNow = 1700000000;  // 2023-11-14T22:13:20Z
// RQ and 32 lower-case hexadecimal digits; the same id with capitals is one of the malformed cases
// below.
const std::string kRequestId = "RQ0123456789abcdef0123456789abcdef";

// Extra headers are added beside the two standard ones. Inserting does not replace a header that
// is already there, so a test that needs another value for a standard one uses with().
TesselRequest request(std::string method, std::string url, std::string body = {}, TesselHeaders extra = {}) {
    TesselHeaders headers{{"Zelkor-Request-Id", kRequestId}, {"Content-Type", "application/json; charset=utf-8"}};
    headers.insert(extra.begin(), extra.end());
    return {std::move(method), std::move(url), std::move(headers), std::move(body), std::nullopt};
}

// Asks for one object. The last event id says what the client already has, and the correlation id
// comes back in the confirmation, which lets a test tell two subscriptions apart.
std::string establish(const std::string& sid, const std::string& type, int64_t lastEventId, int64_t correlation) {
    return json{{"action", "establish"},
                {"correlation_id", correlation},
                {"event_protocol_version", 4},
                {"requests", {{{"last_event_id", lastEventId}, {"object_sid", sid}, {"object_type", type}}}},
                {"retried_requests", 0},
                {"ttl_in_s", -1}}
        .dump();
}

class TesselServiceTest : public ::testing::Test {
protected:
    // Failures are gathered in a list rather than failing the test at once, so that a test can
    // expect one. Such a test must clear the list, because TearDown() fails on anything left in
    // it.
    TesselServiceTest() {
        service.setClock([this] { return now; });
        service.setSink([this](const TesselMessage& message) { pushed.push_back(message); });
        service.setFailureHandler([this](const std::string& failure) { failures.push_back(failure); });
    }
    // Tests of refused requests take their failures out.
    void TearDown() override { EXPECT_THAT(failures, IsEmpty()); }

    // For requests that should get a reply. Flushing here means that the pushes of the request are
    // in the list when this returns. The kind is checked with EXPECT because the ASSERT macros do
    // not work in a function that returns a value.
    TesselReply call(const std::string& method, const std::string& url, const std::string& body = {},
                     TesselHeaders extra = {}) {
        const TesselAnswer answer = service.handle(request(method, url, body, std::move(extra)));
        service.flush();
        EXPECT_EQ(answer.kind, TesselAnswer::Kind::Reply) << method << " " << url;
        return answer.reply;
    }
    // An empty body becomes a JSON null, since parsing an empty text would throw.
    static json parsed(const TesselReply& reply) { return reply.body.empty() ? json() : json::parse(reply.body); }
    // The pushed payloads, taken out.
    std::vector<json> takePushed() {
        std::vector<json> payloads;
        for (const TesselMessage& message : pushed) payloads.push_back(json::parse(message.payload));
        // Emptying the list lets the next check see just what came after this one.
        pushed.clear();
        return payloads;
    }
    static std::vector<std::string> typesOf(const std::vector<json>& payloads) {
        std::vector<std::string> types;
        for (const json& payload : payloads) types.push_back(payload.at("event_type").get<std::string>());
        return types;
    }
    // Takes addresses from the service's own description, so the tests follow the links a client
    // would. Asking for a link the object does not have throws.
    std::string url(const std::string& sid, const char* link = nullptr) const {
        const json description = service.describe(sid);
        return link ? description.at("links").at(link).get<std::string>() : description.at("url").get<std::string>();
    }

    int64_t now = kNow;
    TesselService service;
    std::vector<TesselMessage> pushed;
    std::vector<std::string> failures;
};

// Every write: a new revision for data, none for a ttl, 412 for a stale If-Match.
struct RevisionCase {
    const char* name;
    TesselKind kind;
    // What is written, as opposed to the kind of object that holds it: a list can be written
    // through its context or through one of its items.
    enum class Target { Document, Context, ListItem, MapItem } target;
};

class RevisionTest : public TesselServiceTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionTest, EachDataWriteMakesARevisionAndAStaleIfMatchIsRefused) {
    using Target = RevisionCase::Target;
    const RevisionCase& c = GetParam();
    // The fields are kind, sid, unique name, data, list items and map entries. An empty sid leaves
    // the choice to the service, which is why seed() returns it.
    TesselSeed seed{c.kind, "", std::nullopt, json{{"v", 0}}, {}, {}};
    if (c.target == Target::ListItem) seed.items = {json{{"v", 0}}};
    // The space in the key makes this case cover an item address that needs encoding as well.
    if (c.target == Target::MapItem) seed.entries = {{"k y", json{{"v", 0}}}};
    const std::string sid = service.seed(seed);
    const std::string word = wire::kindWord(c.kind);
    std::string writeUrl = url(sid);
    // A context write is answered with the object's members nested under its kind word, "list" or
    // "map". The two lambdas below look there for a context and at the top level for the other
    // targets.
    if (c.target == Target::Context) writeUrl = url(sid, "context") + "?Metadata=" + word;
    if (c.target == Target::ListItem) writeUrl = service.itemUrl(sid, int64_t{0});
    if (c.target == Target::MapItem) writeUrl = service.itemUrl(sid, std::string("k y"));
    const auto revisionOf = [&](const json& body) {
        return (c.target == Target::Context ? body.at(word) : body).at("revision").get<std::string>();
    };
    const auto lastEventIdOf = [&](const json& body) {
        return (c.target == Target::Context ? body.at(word) : body).at("last_event_id").get<int>();
    };
    // Seeding an item already counts as an event. A list seeded with one item stands at 1, so its
    // first write gets 2, while a fresh document starts at 0 and its first write gets 1.
    const int firstEvent = service.object(sid)->lastEventId + 1;

    const json first = parsed(call("POST", writeUrl, R"({"data":{"v":1}})"));
    const json second = parsed(call("POST", writeUrl, R"({"data":{"v":2}})"));
    EXPECT_NE(revisionOf(first), revisionOf(second));
    EXPECT_EQ(lastEventIdOf(first), firstEvent);
    EXPECT_EQ(lastEventIdOf(second), firstEvent + 1);
    std::string current = revisionOf(second);

    // If-Match is tried for documents and items but not for a context.
    if (c.target != Target::Context) {
        // The second write has made the first revision stale, so a write that names the first must
        // be refused.
        const TesselReply stale =
            call("POST", writeUrl, R"({"data":{"v":3}})", {{"If-Match", "\"" + revisionOf(first) + "\""}});
        EXPECT_EQ(stale.status, 412);
        EXPECT_EQ(parsed(stale).at("code"), wire::kPreconditionFailedCode);
        // This also proves that the refused write changed nothing: had it made a revision, the one
        // from the second write would be stale too and this would end in 412.
        const json fresh = parsed(call("POST", writeUrl, R"({"data":{"v":4}})", {{"If-Match", "\"" + current + "\""}}));
        EXPECT_NE(revisionOf(fresh), current);
        EXPECT_EQ(fresh.at("data"), json({{"v", 4}}));
        current = revisionOf(fresh);
    }

    // A ttl moves the dates only: no revision, no event.
    const std::size_t events = service.events(sid).size();
    // Moving the clock separates the update from the creation. The ttl counts from the new time,
    // so 100 s later plus 60 s gives an expiry at kNow + 160.
    now += 100;
    // The ttl of a list or map is set at the object's own address, not at that of its context.
    const std::string ttlUrl = c.target == Target::Context ? url(sid) : writeUrl;
    const json ttl = parsed(call("POST", ttlUrl, R"({"ttl":60})"));
    // For a context case the reply comes from the object's address with its members at the top
    // level, where revisionOf() would not find them.
    if (c.target != Target::Context) {
        EXPECT_EQ(revisionOf(ttl), current);
    }
    EXPECT_EQ(ttl.at("date_expires"), wire::formatDate(kNow + 160));
    EXPECT_EQ(ttl.at("date_updated"), wire::formatDate(kNow + 100));
    EXPECT_EQ(service.events(sid).size(), events);
}

INSTANTIATE_TEST_SUITE_P(Writes, RevisionTest,
                         ::testing::Values(RevisionCase{"Document", TesselKind::Document, RevisionCase::Target::Document},
                                           RevisionCase{"ListContext", TesselKind::List, RevisionCase::Target::Context},
                                           RevisionCase{"MapContext", TesselKind::Map, RevisionCase::Target::Context},
                                           RevisionCase{"ListItem", TesselKind::List, RevisionCase::Target::ListItem},
                                           RevisionCase{"MapItem", TesselKind::Map, RevisionCase::Target::MapItem}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three objects are written in turn to show that the counters are separate. The list a is at 1, 2,
// 3 and 4 after its insert, context write, item update and removal, while b and the document each
// stand at 1 after their single write.
TEST_F(TesselServiceTest, EventIdsCountPerObjectAndAListsItemsAndContextShareThem) {
    const std::string a = service.seed({TesselKind::List, "", std::nullopt, json(nullptr), {}, {}});
    const std::string b = service.seed({TesselKind::List, "", std::nullopt, json(nullptr), {}, {}});
    const std::string document = service.seed({TesselKind::Document, "", std::nullopt, json(1), {}, {}});
    // Subscribing a alone keeps the events of b and the document out of the four that are checked
    // at the end.
    call("POST", kSubscriptions, establish(a, "list", 0, 1));
    takePushed();

    std::vector<int> answered;
    const auto write = [&](const std::string& method, const std::string& url, const std::string& body,
                           const char* member = "last_event_id") {
        const json reply = parsed(call(method, url, body));
        // The reply to a context write nests the event id under "list"; the other replies have it
        // at the top level.
        answered.push_back(reply.contains("list") ? reply.at("list").at(member).get<int>() : reply.at(member).get<int>());
    };
    write("POST", url(a, "items"), R"({"data":1})");
    write("POST", url(a, "context") + "?Metadata=list", R"({"data":{"c":1}})");
    write("POST", url(b, "items"), R"({"data":1})");
    write("POST", service.itemUrl(a, int64_t{0}), R"({"data":2})");
    write("POST", url(document), R"({"data":2})");
    write("DELETE", service.itemUrl(a, int64_t{0}), "");
    EXPECT_THAT(answered, ElementsAre(1, 2, 1, 3, 1, 4));

    // What a subscribed list hears carries the same ids, with its sid.
    const std::vector<json> events = takePushed();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_THAT(typesOf(events),
                ElementsAre("list_item_added", "list_context_updated", "list_item_updated", "list_item_removed"));
    // The ids of the pushes run from 1 to 4, the same numbers the writes on a were answered with,
    // so a client can match an event with its own write.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].at("event").at("id"), static_cast<int>(i + 1));
        EXPECT_EQ(events[i].at("event").at("list_sid"), a);
    }
    EXPECT_EQ(events[0].at("event").at("item_index"), 0);
    EXPECT_EQ(events[0].at("event").at("item_data"), 1);
    EXPECT_EQ(events[1].at("event").at("context_data"), json({{"c", 1}}));
    // A removal reports the data the item had last, which is the 2 of the update and not the 1 it
    // was inserted with.
    EXPECT_EQ(events[3].at("event").at("item_data"), 2);
    EXPECT_EQ(events[0].at("event").at("date_created"), wire::formatDate(kNow));
}

// Pages in query order; a token on a side exactly when more items lie there.
struct PageCase {
    const char* name;
    TesselKind kind;
    int items;
    // Starts with an ampersand because it is appended to the page size.
    std::string query;
    std::vector<json> expected;  // indexes or keys
    // Both flags follow the order of the query, not the size of the index: going down from 3, item
    // 3 counts as previous to item 2.
    bool previous;
    bool next;
};

class PageTest : public TesselServiceTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageTest, PagesCarryTokensExactlyWhereMoreItemsLie) {
    const PageCase& c = GetParam();
    TesselSeed seed{c.kind, "", std::nullopt, json(nullptr), {}, {}};
    const char* keys[] = {"a", "b", "c", "d"};
    for (int i = 0; i < c.items; ++i) {
        // The data is ten times the position, so a page that mixed up data and index would not
        // match.
        if (c.kind == TesselKind::List) seed.items.push_back(i * 10);
        if (c.kind == TesselKind::Map) seed.entries.emplace_back(keys[i], i * 10);
    }
    const std::string sid = service.seed(seed);
    const json page = parsed(call("GET", url(sid, "items") + "?PageSize=3" + c.query));
    std::vector<json> ids;
    for (const json& item : page.at("items")) {
        ids.push_back(item.at(c.kind == TesselKind::List ? "index" : "key"));
        // The id is wrapped as a number or as text according to the kind, so that itemUrl() gives
        // the address of a list item or a map item.
        EXPECT_EQ(item.at("url"), service.itemUrl(sid, c.kind == TesselKind::List
                                                            ? testing::TesselItemId(item.at("index").get<int64_t>())
                                                            : testing::TesselItemId(item.at("key").get<std::string>())));
    }
    EXPECT_EQ(ids, c.expected);
    EXPECT_EQ(page.at("meta").contains("previous_token"), c.previous);
    EXPECT_EQ(page.at("meta").contains("next_token"), c.next);
}

// The page holds three items. With four items, OneMoreDescending shows 3, 2, 1 and leaves 0, hence
// a next token. FromExclusive starts after 0 and shows 1, 2, 3, so 0 lies before the page and
// nothing after it. DescendingFromTheMiddle shows 1 and 0 with 3 and 2 before them. Exactly three
// items fill a page without giving a token on either side.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageTest,
    ::testing::Values(PageCase{"NoItemsAscending", TesselKind::List, 0, "&Order=asc", {}, false, false},
                      PageCase{"NoItemsDescending", TesselKind::List, 0, "&Order=desc", {}, false, false},
                      PageCase{"PageSizeAscending", TesselKind::List, 3, "&Order=asc", {0, 1, 2}, false, false},
                      PageCase{"PageSizeDescending", TesselKind::List, 3, "&Order=desc", {2, 1, 0}, false, false},
                      PageCase{"OneMoreAscending", TesselKind::List, 4, "&Order=asc", {0, 1, 2}, false, true},
                      PageCase{"OneMoreDescending", TesselKind::List, 4, "&Order=desc", {3, 2, 1}, false, true},
                      PageCase{"FromInclusive", TesselKind::List, 4, "&Order=asc&Bounds=inclusive&From=1", {1, 2, 3},
                               true, false},
                      PageCase{"FromExclusive", TesselKind::List, 4, "&Order=asc&Bounds=exclusive&From=0", {1, 2, 3},
                               true, false},
                      PageCase{"DescendingFromExclusive", TesselKind::List, 4, "&Order=desc&Bounds=exclusive&From=3",
                               {2, 1, 0}, true, false},
                      PageCase{"DescendingFromTheMiddle", TesselKind::List, 4, "&Order=desc&Bounds=inclusive&From=1",
                               {1, 0}, true, false},
                      PageCase{"MapAscending", TesselKind::Map, 4, "&Order=asc", {"a", "b", "c"}, false, true},
                      PageCase{"MapDescendingFromAKey", TesselKind::Map, 4, "&Order=desc&Bounds=inclusive&From=c",
                               {"c", "b", "a"}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An establish replays the events after "last_event_id", then confirms.
struct ReplayCase {
    const char* name;
    TesselKind kind;
    // What the client says it has: 0 asks for the whole history, and -1, used for a stream, asks
    // for none of it.
    int64_t lastEventId;
    std::vector<int> replayed;
};

class ReplayTest : public TesselServiceTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayTest, AnEstablishReplaysTheNewerEventsBeforeItCompletes) {
    const ReplayCase& c = GetParam();
    const std::string sid = service.seed({c.kind, "", std::nullopt, json(0), {}, {}});
    // Three changes before anyone subscribes give the object the events 1, 2 and 3. A stream has
    // no data to set, so it publishes instead.
    for (int i = 1; i <= 3; ++i) {
        if (c.kind == TesselKind::Stream) {
            service.secondWriter().publish(sid, i);
        } else {
            service.secondWriter().setData(sid, i);
        }
    }
    // Without a subscriber the changes are kept for a replay but not pushed.
    EXPECT_THAT(pushed, IsEmpty());
    const TesselReply reply = call("POST", kSubscriptions, establish(sid, wire::kindWord(c.kind), c.lastEventId, 42));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(parsed(reply), json({{"estimated_delivery_in_ms", 10000}, {"max_batch_size", 100}, {"ttl_in_s", 3600}}));

    std::vector<json> messages = takePushed();
    // One more than the replayed events, for the confirmation. From the last event 1, that is 2, 3
    // and the confirmation, three messages in all.
    ASSERT_EQ(messages.size(), c.replayed.size() + 1);
    for (std::size_t i = 0; i < c.replayed.size(); ++i) {
        EXPECT_EQ(messages[i].at("event").at("id"), c.replayed[i]);
        EXPECT_EQ(messages[i].at("event").at(wire::sidMember(c.kind)), sid);
    }
    // The confirmation comes last, so a client that sees it knows the replay is complete; it also
    // echoes the correlation id 42.
    EXPECT_EQ(messages.back(), json({{"event_type", "subscription_established"},
                                     {"correlation_id", 42},
                                     {"events", {{{"object_sid", sid}, {"replay_status", "completed"}}}}}));

    // Then live, until a cancel.
    service.secondWriter().remove(sid);
    // The removal arrives as a live event, and the subscription outlives the object until the
    // client cancels it.
    EXPECT_THAT(typesOf(takePushed()), ElementsAre(std::string(wire::kindWord(c.kind)) + "_removed"));
    EXPECT_TRUE(service.subscribed(sid));
    call("POST", kSubscriptions,
         json{{"action", "cancel"},
              {"correlation_id", 43},
              {"requests", {{{"object_sid", sid}, {"object_type", wire::kindWord(c.kind)}}}}}
             .dump());
    EXPECT_EQ(takePushed(), std::vector<json>{json({{"event_type", "subscription_canceled"},
                                                     {"correlation_id", 43},
                                                     {"events", {{{"object_sid", sid}}}}})});
    EXPECT_FALSE(service.subscribed(sid));
}

// Events with an id above the given one are replayed: 1 leaves 2 and 3, and 3 leaves nothing but
// the confirmation. The two stream cases have the same three events and differ in the number the
// client sends.
INSTANTIATE_TEST_SUITE_P(Replays, ReplayTest,
                         ::testing::Values(ReplayCase{"FromZeroAll", TesselKind::Document, 0, {1, 2, 3}},
                                           ReplayCase{"FromTheMiddle", TesselKind::Document, 1, {2, 3}},
                                           ReplayCase{"FromTheLast", TesselKind::Document, 3, {}},
                                           ReplayCase{"StreamFromMinusOneNone", TesselKind::Stream, -1, {}},
                                           ReplayCase{"StreamFromZeroAll", TesselKind::Stream, 0, {1, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three reasons for a refusal in one request: a map that was removed, a sid that never existed,
// and a document asked for as a list. They come back together in a single push and not as the
// status of the reply.
TEST_F(TesselServiceTest, SubscribingWhatTheServiceDoesNotHoldFails) {
    const std::string removed = service.seed({TesselKind::Map, "", std::nullopt, json(nullptr), {}, {}});
    const std::string document = service.seed({TesselKind::Document, "", std::nullopt, json(nullptr), {}, {}});
    service.secondWriter().remove(removed);
    const json body = {{"action", "establish"},
                       {"correlation_id", 5},
                       {"requests",
                        {{{"last_event_id", 0}, {"object_sid", removed}, {"object_type", "map"}},
                         {{"last_event_id", 0}, {"object_sid", "ETunknown"}, {"object_type", "document"}},
                         {{"last_event_id", 0}, {"object_sid", document}, {"object_type", "list"}}}}};
    call("POST", kSubscriptions, body.dump());
    const std::vector<json> messages = takePushed();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].at("event_type"), "subscription_failed");
    ASSERT_EQ(messages[0].at("events").size(), 3u);
    for (const json& event : messages[0].at("events")) {
        EXPECT_EQ(event.at("error").at("status"), 404);
        EXPECT_EQ(event.at("error").at("code"), wire::kNotFoundCode);
    }
    // Naming the wrong type must not subscribe the object by its sid alone.
    EXPECT_FALSE(service.subscribed(document));
}

// Statuses the service answers apart: a map key that exists, a removal, a
// single item that is missing.
struct StatusCase {
    const char* name;
    // Prepares the state and builds the request in one go, because the addresses depend on the sid
    // that seeding gives out.
    std::function<TesselRequest(TesselService&)> make;
    int status;
    std::function<void(const json&, TesselService&)> check;
};

class StatusTest : public TesselServiceTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, AnswersWithTheStatusAndBody) {
    const StatusCase& c = GetParam();
    const TesselRequest made = c.make(service);
    // Calls handle() directly, without a flush, since these cases look at the reply and not at
    // pushes.
    const TesselAnswer answer = service.handle(made);
    EXPECT_EQ(answer.reply.status, c.status) << answer.reply.body;
    c.check(parsed(answer.reply), service);
}

// One object with some content: a list gets an item at index 0 and a map an entry under "taken",
// which the cases below rely on. That content uses up event id 1. An empty name seeds an object
// without a unique name.
std::string seedOne(TesselService& service, TesselKind kind, const std::string& uniqueName = {}) {
    TesselSeed seed{kind, "", std::nullopt, json{{"v", 1}}, {}, {}};
    if (!uniqueName.empty()) seed.uniqueName = uniqueName;
    if (kind == TesselKind::List) seed.items = {json("first")};
    if (kind == TesselKind::Map) seed.entries = {{"taken", json("first")}};
    return service.seed(seed);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTest,
    ::testing::Values(
        StatusCase{"MapKeyThatExists",
                   [](TesselService& s) {
                       // The key is the one seedOne() puts into the map, so the insert collides.
                       return request("POST", s.describe(seedOne(s, TesselKind::Map)).at("links").at("items").get<std::string>(),
                                      R"({"data":2,"key":"taken"})");
                   },
                   409,
                   [](const json& body, TesselService&) {
                       EXPECT_EQ(body.at("code"), wire::kAlreadyExistsCode);
                       // The conflict reply links to the item that is in the way, so a client can
                       // go on from there without a search.
                       EXPECT_THAT(body.at("links").at("item").get<std::string>(), HasSubstr("/Items/taken"));
                   }},
        StatusCase{"ListInsertsNeverConflict",
                   [](TesselService& s) {
                       // The data equals that of the seeded item on purpose. Lists do not compare
                       // content: the new item simply takes the index after 0.
                       return request("POST", s.describe(seedOne(s, TesselKind::List)).at("links").at("items").get<std::string>(),
                                      R"({"data":"first"})");
                   },
                   201, [](const json& body, TesselService&) { EXPECT_EQ(body.at("index"), 1); }},
        StatusCase{"UniqueNameThatIsTaken",
                   [](TesselService& s) {
                       seedOne(s, TesselKind::Document, "name");
                       return request("POST", kAddress + "/v3/Documents", R"({"unique_name":"name"})");
                   },
                   409, [](const json& body, TesselService&) { EXPECT_EQ(body.at("code"), wire::kAlreadyExistsCode); }},
        StatusCase{"RemovedDocument",
                   [](TesselService& s) {
                       const std::string sid = seedOne(s, TesselKind::Document, "gone");
                       // Read before the removal, while the service still holds the document and
                       // can describe it.
                       const std::string url = s.describe(sid).at("url").get<std::string>();
                       s.secondWriter().remove(sid);
                       return request("GET", url);
                   },
                   404, [](const json& body, TesselService&) { EXPECT_EQ(body.at("code"), 54100); }},
        StatusCase{"RemovedDocumentByItsFormerName",
                   [](TesselService& s) {
                       // The unique name stops leading to the document once it is removed, and the
                       // error code is the same as for its sid.
                       s.secondWriter().remove(seedOne(s, TesselKind::Document, "gone"));
                       return request("GET", kAddress + "/v3/Documents/gone");
                   },
                   404, [](const json& body, TesselService&) { EXPECT_EQ(body.at("code"), 54100); }},
        StatusCase{"MissingSingleItem",
                   [](TesselService& s) {
                       // Asking for one index is a query on the list, so a missing item gives 200
                       // with an empty page. Removing a missing item goes to the item's own
                       // address and gives 404, as a later case shows.
                       return request("GET", s.describe(seedOne(s, TesselKind::List)).at("links").at("items").get<std::string>() +
                                                 "?Index=7");
                   },
                   200,
                   [](const json& body, TesselService&) {
                       EXPECT_EQ(body, json({{"items", json::array()}, {"meta", json::object()}}));
                   }},
        StatusCase{"ItemRemove",
                   [](TesselService& s) {
                       // The seeded entry was event 1, so the removal is answered with 2.
                       return request("DELETE", s.itemUrl(seedOne(s, TesselKind::Map), std::string("taken")));
                   },
                   200, [](const json& body, TesselService&) { EXPECT_EQ(body.at("last_event_id"), 2); }},
        StatusCase{"MissingItemRemove",
                   [](TesselService& s) { return request("DELETE", s.itemUrl(seedOne(s, TesselKind::Map), std::string("nope"))); },
                   404, [](const json& body, TesselService&) { EXPECT_EQ(body.at("code"), wire::kNotFoundCode); }},
        StatusCase{"OpenByAnEncodedUniqueName",
                   [](TesselService& s) {
                       seedOne(s, TesselKind::Map, "a/b c");
                       // The name holds a slash and a space. Encoded as %2F and %20 it has to stay
                       // one part of the path, or the slash would look like the start of another.
                       return request("GET", kAddress + "/v3/Maps/a%2Fb%20c?Include=items");
                   },
                   200,
                   [](const json& body, TesselService&) {
                       EXPECT_EQ(body.at("unique_name"), "a/b c");
                       ASSERT_EQ(body.at("items").size(), 1u);
                       EXPECT_EQ(body.at("items")[0].at("key"), "taken");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// What the service does not accept fails the test once, with what it was.
struct MalformedCase {
    const char* name;
    TesselRequest request;
    // Text that has to occur in the failure, not the whole of it.
    const char* failure;
};

class MalformedTest : public TesselServiceTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, AMalformedRequestIsOneFailure) {
    const MalformedCase& c = GetParam();
    // Fixed sids, because the requests in the table are complete before a service exists and
    // cannot ask it for addresses.
    service.seed({TesselKind::Document, "ET1", std::nullopt, json(nullptr), {}, {}});
    service.seed({TesselKind::Map, "MP1", std::nullopt, json(nullptr), {}, {}});
    const TesselAnswer answer = service.handle(c.request);
    // Exactly one: a request that broke two rules at once, or a service that reported one fault
    // twice, would fail here. Each row therefore changes a single thing in a request that is fine
    // otherwise.
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_THAT(failures[0], HasSubstr(c.failure));
    // Without this TearDown() would report the expected failure again.
    failures.clear();
    // A refused request still gets a reply, so the code under test is not left waiting.
    EXPECT_EQ(answer.kind, TesselAnswer::Kind::Reply);
    // No event means that none of the refused writes reached the document.
    EXPECT_TRUE(service.events("ET1").empty());
}

TesselRequest without(TesselRequest made, const std::string& header) {
    made.headers.erase(header);
    return made;
}

// The old value is erased first because emplacing beside it would not replace it.
TesselRequest with(TesselRequest made, const std::string& header, const std::string& value) {
    made.headers.erase(header);
    made.headers.emplace(header, value);
    return made;
}

// Both addresses are built from kAddress when the program starts, so they must stay below it in
// this file.
const std::string kDocument = kAddress + "/v3/Documents/ET1";
const std::string kMapItems = kAddress + "/v3/Maps/MP1/Items";

// The map is empty, so the key k in the removals does not exist. That adds no second failure,
// since a missing item is an ordinary 404 reply. The capitals in the second request id are limited
// to six letters, enough to break its form.
INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedTest,
    ::testing::Values(
        MalformedCase{"NoRequestId", without(request("GET", kDocument), "Zelkor-Request-Id"), "has no Zelkor-Request-Id"},
        MalformedCase{"UpperCaseRequestId",
                      with(request("GET", kDocument), "Zelkor-Request-Id", "RQ0123456789ABCDEF0123456789abcdef"),
                      "RQ0123456789ABCDEF0123456789abcdef"},
        MalformedCase{"NoContentTypeOnADelete", without(request("DELETE", kMapItems + "/k"), "Content-Type"),
                      "has no Content-Type"},
        MalformedCase{"TextContentType", with(request("GET", kDocument), "Content-Type", "text/plain"), "text/plain"},
        MalformedCase{"GetWithABody", request("GET", kDocument, "{}"), "carries a body"},
        MalformedCase{"PostWithoutBody", request("POST", kDocument), "carries no body"},
        MalformedCase{"BodyNotAnObject", request("POST", kDocument, "[1]"), "not a JSON object"},
        MalformedCase{"BodyNotJson", request("POST", kDocument, "{\"data\":"), "not JSON"},
        MalformedCase{"KeyTheRequestMayNotCarry", request("POST", kDocument, R"({"data":1,"revision":"1"})"),
                      "unexpected key \"revision\""},
        MalformedCase{"TtlOfAnotherType", request("POST", kDocument, R"({"ttl":"60"})"), "\"ttl\" is not an integer"},
        MalformedCase{"MapInsertWithoutKey", request("POST", kMapItems, R"({"data":1})"), "no \"key\""},
        MalformedCase{"UnknownPath", request("GET", kAddress + "/v3/Things/ET1"), "serves no such request"},
        MalformedCase{"UnknownMethod", request("PUT", kDocument, "{}"), "serves no such request"},
        MalformedCase{"UnknownQueryParameter", request("GET", kMapItems + "?Sort=asc"), "Sort=asc"},
        MalformedCase{"IfMatchOnARemove", request("DELETE", kMapItems + "/k", "", {{"If-Match", "\"1\""}}),
                      "unexpected If-Match"},
        MalformedCase{"IfMatchWithoutQuotes", request("POST", kDocument, R"({"data":1})", {{"If-Match", "0"}}),
                      "not a revision in double quotes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each scripted answer does what it says to the reply and to the state.
struct ScriptCase {
    const char* name;
    TesselScripted scripted;
    TesselAnswer::Kind kind;
    int status;          // of a reply
    std::string body;    // of a reply; empty: not compared
    // Whether the write reaches the state, which the kind of answer does not tell: a request can
    // be applied and then answered with an error or not at all.
    bool applied;
};

class ScriptTest : public TesselServiceTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, AScriptedAnswerReplacesTheServedOne) {
    const ScriptCase& c = GetParam();
    const std::string sid = service.seed({TesselKind::Document, "", std::nullopt, json(0), {}, {}});
    // With a subscriber in place, an applied write shows up as a push as well as in the data.
    call("POST", kSubscriptions, establish(sid, "document", 0, 1));
    takePushed();
    service.enqueue(c.scripted, testing::TesselExpected{"POST", url(sid), std::string(R"({"data":1})")});
    // Not through call(), which expects a reply; several of the cases never answer, fail or raise.
    const TesselAnswer answer = service.handle(request("POST", url(sid), R"({"data":1})"));
    service.flush();
    EXPECT_EQ(answer.kind, c.kind);
    // The service reports the delay and leaves the waiting to its caller. The write of ServedLater
    // is in the state right away, although no clock has moved.
    EXPECT_EQ(answer.delay, c.scripted.delay);
    if (c.kind == TesselAnswer::Kind::Reply) {
        EXPECT_EQ(answer.reply.status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(answer.reply.body, c.body);
        }
    }
    if (c.kind == TesselAnswer::Kind::Fail) {
        EXPECT_EQ(answer.failure.code, 6);
    }
    EXPECT_EQ(service.object(sid)->data, c.applied ? json(1) : json(0));
    // One event when the write was applied and none when it was not, so the state and the pushes
    // never disagree.
    EXPECT_EQ(takePushed().size(), c.applied ? 1u : 0u);
    // The script is spent: the next request is served.
    EXPECT_EQ(call("POST", url(sid), R"({"data":2})").status, 200);
}

// respond() leaves the state alone even with status 200, as MalformedBody shows. appliedThen() and
// afterApplying() are the cases a client finds hardest: the write has happened, but the caller
// sees an error or hears nothing.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(
        ScriptCase{"Served", TesselScripted::served(), TesselAnswer::Kind::Reply, 200, "", true},
        ScriptCase{"ServedLater", TesselScripted::served().after(std::chrono::milliseconds(250)),
                   TesselAnswer::Kind::Reply, 200, "", true},
        ScriptCase{"MalformedBody", TesselScripted::respond(200, "{\"revision\":", {{"X", "1"}}),
                   TesselAnswer::Kind::Reply, 200, "{\"revision\":", false},
        ScriptCase{"ServiceError", TesselScripted::respond(503), TesselAnswer::Kind::Reply, 503, "", false},
        ScriptCase{"AppliedThen5xx", TesselScripted::appliedThen(503), TesselAnswer::Kind::Reply, 503, "", true},
        ScriptCase{"NeverAnswered", TesselScripted::never(), TesselAnswer::Kind::Never, 0, "", false},
        ScriptCase{"AppliedAndNeverAnswered", TesselScripted::never().afterApplying(), TesselAnswer::Kind::Never, 0,
                   "", true},
        ScriptCase{"TransportFailure", TesselScripted::fail({0, 6, "lost"}), TesselAnswer::Kind::Fail, 0, "", false},
        ScriptCase{"TransportBreaks", TesselScripted::raising(), TesselAnswer::Kind::Raise, 0, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Method, address and body all differ, and each difference is a failure of its own, in that order.
// ElementsAre admits no fourth, so a scripted request is not also reported for a body that is no
// object.
TEST_F(TesselServiceTest, ARequestOtherThanTheScriptedOneFails) {
    service.enqueue(TesselScripted::respond(200), testing::TesselExpected{"DELETE", kDocument, std::string("{}")});
    service.handle(request("POST", kAddress + "/v3/Lists", "[]"));
    EXPECT_THAT(failures, ElementsAre(HasSubstr("has the method POST, not DELETE"), HasSubstr("not to " + kDocument),
                                      HasSubstr("has the body [], not {}")));
    failures.clear();
}

// The pushes of a kind held, dropped, doubled, or let go in order or reversed.
struct PushCase {
    const char* name;
    // The mode applies to this kind of push alone; the other kind keeps passing, which the cases
    // check through the ids and the confirmation.
    TesselPushKind kind;
    TesselPushMode mode;
    TesselRelease order;         // when released
    std::vector<int> before;     // event ids heard before the release
    std::vector<int> after;      // and after it
    bool confirmedBefore;        // the confirmation heard before the release
};

class PushTest : public TesselServiceTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushTest, PushesGoAsTheirModeSays) {
    const PushCase& c = GetParam();
    const std::string sid = service.seed({TesselKind::Document, "", std::nullopt, json(0), {}, {}});
    // Set before the subscription, or the confirmation would be out before the mode could hold or
    // drop it.
    service.setPushMode(c.kind, c.mode);
    call("POST", kSubscriptions, establish(sid, "document", 0, 1));
    service.secondWriter().setData(sid, 1);
    service.secondWriter().setData(sid, 2);
    // Takes the pushes out and splits them into event ids and a flag for the confirmation. The
    // flag is reset on each call, so it speaks of the latest batch.
    const auto heard = [&](bool& confirmed) {
        std::vector<int> ids;
        confirmed = false;
        for (const json& message : takePushed()) {
            if (message.at("event_type") == "subscription_established") {
                confirmed = true;
            } else {
                ids.push_back(message.at("event").at("id").get<int>());
            }
        }
        return ids;
    };
    bool confirmed = false;
    EXPECT_EQ(heard(confirmed), c.before);
    EXPECT_EQ(confirmed, c.confirmedBefore);
    // The count is of pushes let go: two events or one confirmation when they were held, and 0 in
    // the other modes, which keep nothing to release.
    EXPECT_EQ(service.releasePushes(c.kind, c.order), c.mode == TesselPushMode::Hold ? (c.kind == TesselPushKind::Event ? 2u : 1u) : 0u);
    bool confirmedAfter = false;
    EXPECT_EQ(heard(confirmedAfter), c.after);
    // A held confirmation comes with the release. A dropped one is gone for good, and one that
    // passed was heard in the first batch.
    EXPECT_EQ(confirmedAfter, c.kind == TesselPushKind::Confirmation && c.mode == TesselPushMode::Hold);
}

// With a single object, ObjectsLastFirst still gives 1, 2, because it keeps the order within an
// object; LastFirst turns it into 2, 1. A duplicate follows its original directly, giving 1, 1, 2,
// 2.
INSTANTIATE_TEST_SUITE_P(
    Pushes, PushTest,
    ::testing::Values(
        PushCase{"EventsPass", TesselPushKind::Event, TesselPushMode::Pass, TesselRelease::AsHeld, {1, 2}, {}, true},
        PushCase{"EventsHeld", TesselPushKind::Event, TesselPushMode::Hold, TesselRelease::AsHeld, {}, {1, 2}, true},
        PushCase{"EventsHeldOneObjectStillInOrder", TesselPushKind::Event, TesselPushMode::Hold,
                 TesselRelease::ObjectsLastFirst, {}, {1, 2}, true},
        PushCase{"EventsHeldAndReversed", TesselPushKind::Event, TesselPushMode::Hold, TesselRelease::LastFirst, {},
                 {2, 1}, true},
        PushCase{"EventsDropped", TesselPushKind::Event, TesselPushMode::Drop, TesselRelease::AsHeld, {}, {}, true},
        PushCase{"EventsDuplicated", TesselPushKind::Event, TesselPushMode::Duplicate, TesselRelease::AsHeld,
                 {1, 1, 2, 2}, {}, true},
        PushCase{"ConfirmationsHeld", TesselPushKind::Confirmation, TesselPushMode::Hold, TesselRelease::AsHeld,
                 {1, 2}, {}, false},
        PushCase{"ConfirmationsDropped", TesselPushKind::Confirmation, TesselPushMode::Drop, TesselRelease::AsHeld,
                 {1, 2}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An object's events never overtake each other: once one is held, its later
// ones wait behind it whatever the mode, and a last-first release reverses
// only the objects.
TEST_F(TesselServiceTest, HeldEventsKeepEachObjectsOrder) {
    const std::string a = service.seed({TesselKind::Document, "", std::nullopt, json(0), {}, {}});
    const std::string b = service.seed({TesselKind::Document, "", std::nullopt, json(0), {}, {}});
    call("POST", kSubscriptions, establish(a, "document", 0, 1));
    call("POST", kSubscriptions, establish(b, "document", 0, 2));
    takePushed();
    // Shortens each event to its object and id, such as a1, so that the order across both objects
    // can be read off one list.
    const auto heard = [&] {
        std::vector<std::string> events;
        for (const json& message : takePushed()) {
            const json& event = message.at("event");
            events.push_back((event.at("document_sid") == a ? "a" : "b") + std::to_string(event.at("id").get<int>()));
        }
        return events;
    };
    service.setPushMode(TesselPushKind::Event, TesselPushMode::Hold);
    service.secondWriter().setData(a, 1);
    service.secondWriter().setData(b, 1);
    service.secondWriter().setData(a, 2);
    // Changing the mode releases nothing. The next event of a waits behind the held ones, but the
    // mode still counts: it is held twice.
    service.setPushMode(TesselPushKind::Event, TesselPushMode::Duplicate);
    service.secondWriter().setData(a, 3);
    service.setPushMode(TesselPushKind::Event, TesselPushMode::Pass);
    service.secondWriter().setData(a, 4);
    // Even the event sent in Pass mode is missing here, because it queued up behind the earlier
    // events of a.
    EXPECT_THAT(heard(), ElementsAre());
    // Six are held: a1, b1, a2, a3 twice and a4.
    EXPECT_EQ(service.releasePushes(TesselPushKind::Event, TesselRelease::ObjectsLastFirst), 6u);
    // Held as a, b, a, a, a, a, the places reversed by object are a, a, a, a, b, a. Filling the
    // places of each object with its oldest event first gives a1, a2, a3, a3, then b1, then a4.
    EXPECT_THAT(heard(), ElementsAre("a1", "a2", "a3", "a3", "b1", "a4"));
    // Nothing of a is held now: its events pass again.
    service.secondWriter().setData(a, 5);
    EXPECT_THAT(heard(), ElementsAre("a5"));
}

TEST_F(TesselServiceTest, EventsMayGoOutAsTheirKindsOwnType) {
    service.setKindMessageTypes(true);
    const std::string list = service.seed({TesselKind::List, "", std::nullopt, json(nullptr), {}, {}});
    const std::string stream = service.seed({TesselKind::Stream, "", std::nullopt, json(nullptr), {}, {}});
    // Nothing has happened to either object, and -1 asks for no history, so the confirmations are
    // all there is to clear.
    call("POST", kSubscriptions, establish(list, "list", -1, 1));
    call("POST", kSubscriptions, establish(stream, "stream", -1, 2));
    // Cleared directly instead of through takePushed(), which is the route for payloads; this test
    // looks at the type of the message around them.
    pushed.clear();
    service.secondWriter().addItem(list, 1);
    service.secondWriter().publish(stream, 1);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0].type, "com.zelkor.qrx.vdx.list");
    // A stream has no type of its own.
    EXPECT_EQ(pushed[1].type, "zelkor.tessel.event");
}

TEST_F(TesselServiceTest, WhileTheTransportIsDownRequestsFailAndTheSubscriptionsAreForgotten) {
    std::vector<bool> states;
    // The listener is told of changes, not of the state at registration: the list ends up with the
    // two switches and no leading true.
    service.setConnectionListener([&](bool up) { states.push_back(up); });
    const std::string sid = service.seed({TesselKind::Document, "", std::nullopt, json(0), {}, {}});
    call("POST", kSubscriptions, establish(sid, "document", 0, 1));
    service.secondWriter().setData(sid, 1);
    takePushed();

    service.setTransportUp(false);
    // The change made during the outage still gets an event id and a revision but is not pushed.
    // That keeps it available for a replay.
    service.secondWriter().setData(sid, 2);
    // Goes to handle() directly because call() expects a reply, and here the answer is a failure.
    const TesselAnswer down = service.handle(request("GET", url(sid)));
    EXPECT_EQ(down.kind, TesselAnswer::Kind::Fail);
    EXPECT_EQ(down.failure.code, 6);
    EXPECT_FALSE(service.subscribed(sid));
    service.setTransportUp(true);
    // Coming back up sends nothing by itself. The subscriptions are gone, so a client that does
    // not subscribe again misses the change.
    EXPECT_THAT(pushed, IsEmpty());
    EXPECT_THAT(states, ElementsAre(false, true));

    // Subscribed again from what it had: the missed change is replayed.
    call("POST", kSubscriptions, establish(sid, "document", 1, 2));
    const std::vector<json> messages = takePushed();
    // The replay of event 2 and the confirmation. Event 1 is not repeated, because the client said
    // it had it.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].at("event").at("document_data"), 2);
    // Revisions count the writes after the seed, and the one made during the outage was the
    // second.
    EXPECT_EQ(messages[0].at("event").at("document_revision"), "2");
}

TEST_F(TesselServiceTest, ASecondWritersChangesReachTheClientOnlyAsEvents) {
    // The seeded entry is event 1, so a subscription from 1 has nothing to replay and the events
    // below are all live ones.
    const std::string sid = service.seed({TesselKind::Map, "", std::string("roster"), json(nullptr), {}, {{"a", 1}}});
    call("POST", kSubscriptions, establish(sid, "map", 1, 1));
    takePushed();
    service.secondWriter().addItem(sid, 2, std::string("b"));
    service.secondWriter().setItem(sid, std::string("a"), 3);
    service.secondWriter().removeItem(sid, std::string("b"));
    service.secondWriter().setData(sid, json{{"topic", "x"}});
    const std::vector<json> events = takePushed();
    EXPECT_THAT(typesOf(events),
                ElementsAre("map_item_added", "map_item_updated", "map_item_removed", "map_context_updated"));
    EXPECT_EQ(events[0].at("event").at("item_key"), "b");
    // The revision belongs to the item: this is the first update of a since it was seeded.
    EXPECT_EQ(events[1].at("event").at("item_revision"), "1");
    // The three item changes before it left the revision of the map alone, so this first write of
    // its own data makes it 1.
    EXPECT_EQ(events[3].at("event").at("map_revision"), "1");
    const testing::TesselObject state = *service.object(sid);
    // The entry b was added and removed again, which leaves a with its updated data.
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items.begin()->second.data, 3);
    EXPECT_EQ(state.data, json({{"topic", "x"}}));
    // One event from the seed and four from the changes. Unlike the revisions, event ids are
    // shared by the map and its items.
    EXPECT_EQ(state.lastEventId, 5);
}

}  // namespace
}  // namespace qrx
