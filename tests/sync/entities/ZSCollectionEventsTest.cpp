/*
 * Pushes hand-made remote events at an open list and an open map, then compares what the observer
 * was told, what a read finds, and the collection's last event id and update date. The fixture
 * hides the differences between the two kinds, so one test body serves both through a Kind
 * parameter. A table crosses the event types with how new the cached copy is. The remaining tests
 * cover malformed events, the advance flag, removal of the whole collection, and resubscribing.
 * The observer's log accumulates within a test, so later expectations include earlier entries
 * unless the log is cleared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/CollectionClientTest.h"

// The remote events of lists and maps, pushed through the notification
// router and the subscriptions, against what the collection has cached.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The clock stands at January while the collections are opened and the table's events are dated
// March, so a March update date shows that an event was read.
constexpr int64_t kJanuary = 1767225600;  // 2026-01-01T00:00:00Z
constexpr int64_t kMarch = 1772323200;    // 2026-03-01T00:00:00Z
// The same instant as kMarch in the form the events carry, so a parsed date_created can be
// compared with the number.
const char kMarchText[] = "2026-03-01T00:00:00Z";

enum class Kind { List, Map };
// How the cached copy stands to the event. Older and AsNew use the same cached item and differ in
// the event's id alone: 10 is above the item's id 1, while 1 equals it. The order of the values
// matters, because caseName uses them as array indexes.
enum class Cached { Older, AsNew, No };

const char* kindWord(Kind kind) { return kind == Kind::List ? "list" : "map"; }

// Lets a test treat a list and a map alike: the helpers choose member names, sids and observers by
// kind, and the probes turn a read into text that tells a cache hit from a request.
class CollectionEventsTest : public CollectionClientTest {
protected:
    // Both collections hold two items, cached with the event ids 1 and 2.
    void openBoth() {
        // Set before the collections are opened, so that their first update date cannot be the
        // March of the pushed events.
        tessel().setClock([] { return kJanuary; });
        openList({{{"n", 0}}, {{"n", 1}}}, kWithItems);
        openMap({{"a", {{"n", 0}}}, {"b", {{"n", 1}}}}, kWithItems);
    }

    // The cached item of each kind, and one the collection never saw.
    static std::string key(Kind kind, Cached cached) {
        // The opened items have the indexes 0 and 1 and the keys a and b, so index 5 and key z lie
        // outside them.
        if (cached == Cached::No) return kind == Kind::List ? "5" : "z";
        return kind == Kind::List ? "0" : "a";
    }
    // List events name an item by number and map events by string: "5" becomes 5 for a list, while
    // "a" stays text. A list key that is not a number makes std::stoll throw.
    static json keyJson(Kind kind, const std::string& key) {
        return kind == Kind::List ? json(std::stoll(key)) : json(key);
    }

    // Builds the full event type and the sid's member name from the kind's word: for a list,
    // item_added becomes list_item_added and the sid goes under list_sid.
    void push(Kind kind, const std::string& type, const json& members) {
        pushEvent(std::string(kindWord(kind)) + "_" + type, std::string(kindWord(kind)) + "_sid",
                  kind == Kind::List ? listSid : mapSid, members);
    }
    void pushItemEvent(Kind kind, const std::string& type, const std::string& key, const json& members) {
        push(kind, type, with({{kind == Kind::List ? "item_index" : "item_key", keyJson(kind, key)}}, members));
    }

    // The casts to the common base are needed because both branches of a conditional expression
    // have to agree on one type.
    NotificationLog& observer(Kind kind) {
        return kind == Kind::List ? static_cast<NotificationLog&>(*listObserver)
                                  : static_cast<NotificationLog&>(*mapObserver);
    }
    int lastEventId(Kind kind) { return kind == Kind::List ? list->getLastEventId() : map->getLastEventId(); }
    optional<int64_t> dateUpdated(Kind kind) {
        return kind == Kind::List ? list->getDateUpdated() : map->getDateUpdated();
    }

    // What a read of the item finds: "cached:data" without a request, "asked"
    // when it had to ask the service.
    std::string probeItem(Kind kind, const std::string& key) {
        // The mark comes before the read, so the requests looked at below are those of this read
        // alone. Once a request went out, the answer is "asked" whatever came back. A failed read
        // without a request gives a bare "cached:", which no case expects.
        markRequests();
        std::string data;
        // The item results of lists and maps are different types, so the read is written out
        // twice. The context result is one type for both, which lets probeContext do with a single
        // waiter.
        if (kind == Kind::List) {
            ResultWaiter<IZSList::ItemResult> read(list->getItem(std::stoll(key)));
            settle();
            if (read.arrived() && read.wait()->success) data = read.wait()->value->data.dump();
        } else {
            ResultWaiter<IZSMap::ItemResult> read(map->getItem(key));
            settle();
            if (read.arrived() && read.wait()->success) data = read.wait()->value->data.dump();
        }
        return requests().empty() ? "cached:" + data : "asked";
    }
    std::string probeContext(Kind kind) {
        markRequests();
        ResultWaiter<IZSList::ContextResult> read(kind == Kind::List ? list->getContext() : map->getContext());
        settle();
        const std::string data = read.arrived() && read.wait()->success ? read.wait()->value->data.dump() : "";
        return requests().empty() ? "cached:" + data : "asked";
    }
};

// One row of the table: an event, how new the cache is, and what must follow. For context_updated
// the cache state speaks of the context, not of an item.
struct EventCase {
    Kind kind;
    const char* type;  // without the kind's prefix
    Cached cached;
    // "{k}" stands for the item's index or key.
    std::vector<std::string> told;
    // What the probe returns after the event: "asked", or "cached:" followed by the item's or
    // context's data.
    std::string probe;
};

// Joins kind, event type and cache state, so a list's item_added over an older copy becomes
// ListItemAddedCachedOlder. Underscores are dropped and the letter after them is raised. The names
// have to differ from row to row, since googletest refuses duplicates within a suite.
std::string caseName(const EventCase& param) {
    static const char* const kCached[] = {"CachedOlder", "CachedAsNew", "NotCached"};
    std::string type;
    bool upper = true;
    for (const char c : std::string(param.type)) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // std::toupper is undefined for negative values, hence the cast to unsigned char. It
        // returns an int, which is cast back so that a character is appended.
        type += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return std::string(param.kind == Kind::List ? "List" : "Map") + type + kCached[static_cast<int>(param.cached)];
}

// Found by googletest through argument-dependent lookup, so a failing row is printed by its name
// and not as raw bytes.
void PrintTo(const EventCase& param, std::ostream* out) { *out << caseName(param); }

class CollectionEventTableTest : public CollectionEventsTest, public ::testing::WithParamInterface<EventCase> {};

// Each event against an item or context cached with an older id, with the
// event's own id, or not cached at all.
TEST_P(CollectionEventTableTest, ChangesTheCacheAndTellsOnlyWhatIsNewer) {
    const EventCase& c = GetParam();
    openBoth();
    const bool context = std::string(c.type) == "context_updated";
    if (context && c.cached != Cached::No) {
        // The context is read once, at the collection's event id 2.
        EXPECT_EQ(probeContext(c.kind), "asked");
    }
    // The cached item has event id 1 and the context id 2, so AsNew repeats exactly that id and
    // must be ignored. The other two states get 10, which is above both.
    const int eventId = c.cached == Cached::AsNew ? (context ? 2 : 1) : 10;
    const std::string k = key(c.kind, c.cached);
    const json common = {{"id", eventId}, {"date_created", kMarchText}};
    if (context) {
        push(c.kind, c.type,
             with(common, {{std::string(kindWord(c.kind)) + "_revision", "9"}, {"context_data", {{"c", 9}}}}));
    } else if (std::string(c.type) == "item_removed") {
        // The removed item's data as the event gives it, not as cached.
        pushItemEvent(c.kind, c.type, k, with(common, {{"item_data", {{"n", 7}}}}));
    } else {
        pushItemEvent(c.kind, c.type, k, with(common, {{"item_revision", "9"}, {"item_data", {{"n", 9}}}}));
    }

    std::vector<std::string> expected;
    // The placeholder is filled in on a copy of the string: for a list item that is not cached,
    // added(false,{k},{"n":9}) becomes added(false,5,{"n":9}). Just the first placeholder of a
    // string is replaced.
    for (std::string call : c.told) {
        const auto at = call.find("{k}");
        if (at != std::string::npos) call.replace(at, 3, k);
        expected.push_back(call);
    }
    // Compared before the probe, because reading a missing map key tells the observer an error of
    // its own.
    EXPECT_EQ(told(observer(c.kind)), expected);
    EXPECT_EQ(context ? probeContext(c.kind) : probeItem(c.kind, k), c.probe);
    // Id 10 moves the collection from 2 to 10, while an item event with id 1 leaves it at 2: the
    // id does not go backwards.
    EXPECT_EQ(lastEventId(c.kind), std::max(eventId, 2));
    // Expected for ignored events too, so the update date does not depend on whether the cache
    // changed.
    EXPECT_EQ(dateUpdated(c.kind), kMarch);
}

// Twelve rows for each kind: four event types against three cache states. The one row that differs
// between the kinds is item_added over an older copy.
std::vector<EventCase> eventCases() {
    std::vector<EventCase> cases;
    for (const Kind kind : {Kind::List, Kind::Map}) {
        const bool list = kind == Kind::List;
        // A list's added item merges into the cached one untold: the own add
        // result, or an earlier event, told it already.
        cases.push_back({kind, "item_added", Cached::Older,
                         list ? std::vector<std::string>{} : std::vector<std::string>{R"(added(false,{k},{"n":9}))"},
                         R"(cached:{"n":9})"});
        cases.push_back({kind, "item_added", Cached::AsNew, {}, R"(cached:{"n":0})"});
        cases.push_back({kind, "item_added", Cached::No, {R"(added(false,{k},{"n":9}))"}, R"(cached:{"n":9})"});
        // The last argument told is the previous data: {"n":0} where the item was cached, null
        // where it was not.
        cases.push_back(
            {kind, "item_updated", Cached::Older, {R"(updated(false,{k},{"n":9},{"n":0}))"}, R"(cached:{"n":9})"});
        cases.push_back({kind, "item_updated", Cached::AsNew, {}, R"(cached:{"n":0})"});
        cases.push_back(
            {kind, "item_updated", Cached::No, {R"(updated(false,{k},{"n":9},null))"}, R"(cached:{"n":9})"});
        // An applied removal drops the cached item, so the next read has to ask. A removal of an
        // item that was not cached is told just the same.
        cases.push_back({kind, "item_removed", Cached::Older, {R"(removed(false,{k},{"n":7}))"}, "asked"});
        // The item stays, and so does what the observers were told of it.
        cases.push_back({kind, "item_removed", Cached::AsNew, {}, R"(cached:{"n":0})"});
        cases.push_back({kind, "item_removed", Cached::No, {R"(removed(false,{k},{"n":7}))"}, "asked"});
        cases.push_back(
            {kind, "context_updated", Cached::Older, {R"(context(false,{"c":9},{"c":1}))"}, R"(cached:{"c":9})"});
        cases.push_back({kind, "context_updated", Cached::AsNew, {}, R"(cached:{"c":1})"});
        cases.push_back({kind, "context_updated", Cached::No, {R"(context(false,{"c":9},null))"}, R"(cached:{"c":9})"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Events, CollectionEventTableTest, ::testing::ValuesIn(eventCases()),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return caseName(info.param); });

class CollectionEventsEachKindTest : public CollectionEventsTest, public ::testing::WithParamInterface<Kind> {};

// Both malformed events go to one open collection, so the second case starts from the state the
// first one left.
TEST_P(CollectionEventsEachKindTest, AnEventMissingAMemberChangesNothingButTheUpdateDate) {
    const Kind kind = GetParam();
    openBoth();
    const optional<int64_t> opened = dateUpdated(kind);
    struct Case {
        const char* name;
        json members;
        optional<int64_t> dateUpdated;
    };
    // The update date is taken over although item_data is missing, so the first case moves it to
    // March. The second event is dated April but has no id, and the date stays at the March the
    // first case left.
    const std::vector<Case> cases = {
        {"without item_data", {{"id", 10}, {"date_created", kMarchText}, {"item_revision", "9"}}, kMarch},
        // Nothing is read past a missing id.
        {"without id", {{"date_created", "2026-04-01T00:00:00Z"}, {"item_revision", "9"}, {"item_data", 1}}, kMarch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pushItemEvent(kind, "item_updated", key(kind, Cached::Older), c.members);
        EXPECT_THAT(told(observer(kind)), IsEmpty());
        EXPECT_EQ(lastEventId(kind), 2);
        EXPECT_EQ(dateUpdated(kind), c.dateUpdated);
        EXPECT_TRUE(logged("Failed to process remote event: "));
    }
    // Probed after both events, to show that neither of them touched the data cached at opening.
    EXPECT_EQ(probeItem(kind, key(kind, Cached::Older)), R"(cached:{"n":0})");
    // Rules out that the March expected above was there from opening, before an event was pushed.
    EXPECT_NE(opened, kMarch);
}

// Calls onRemoteEvent directly, which lets the test choose the advance flag. The cases build on
// one another, so the expected ids and the told counts are running values.
TEST_P(CollectionEventsEachKindTest, OnlyAnEventDeliveredWithAdvanceMovesTheEventId) {
    const Kind kind = GetParam();
    openBoth();
    ZSSubscribable& subscribable =
        kind == Kind::List ? static_cast<ZSSubscribable&>(*list) : static_cast<ZSSubscribable&>(*map);
    const std::string prefix = kindWord(kind);
    const json update = {{kind == Kind::List ? "item_index" : "item_key", keyJson(kind, key(kind, Cached::Older))},
                         {"item_revision", "9"},
                         {"item_data", {{"n", 9}}}};
    struct Case {
        const char* name;
        std::string type;
        json event;
        bool advance;
        int lastEventId;
        std::size_t told;
    };
    // Id 20 leaves the collection at 2 without advance and moves it to 20 with it. The known event
    // 30 changes the item and is told, yet the collection stays at 20. Event 10 is then older than
    // the item's 30, so the count remains 1, and advancing does not take the collection back from
    // 20 to 10.
    const std::vector<Case> cases = {
        {"unknown, not advancing", prefix + "_renamed", {{"id", 20}}, false, 2, 0},
        {"unknown, advancing", prefix + "_renamed", {{"id", 20}}, true, 20, 0},
        {"known, not advancing", prefix + "_item_updated", with({{"id", 30}}, update), false, 20, 1},
        {"older, advancing", prefix + "_item_updated", with({{"id", 10}}, update), true, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        subscribable.onRemoteEvent(c.type, c.event, c.advance);
        EXPECT_EQ(lastEventId(kind), c.lastEventId);
        EXPECT_EQ(told(observer(kind)).size(), c.told);
    }
    // An event of unknown type leaves the observer's log empty and shows in the client's log
    // alone, where lists and maps word it differently.
    EXPECT_TRUE(
        logged(std::string(kind == Kind::List ? "Remote event of unknown type: " : "Notification of unknown type: ") +
               prefix + "_renamed"));
}

// The removal can be learnt from an event, from the own remove call, or from a 404 on the
// subscription. The first of them decides between gone(true), for the own call, and gone(false);
// the later ones add nothing.
TEST_P(CollectionEventsEachKindTest, TheCollectionsRemovalIsToldOnce) {
    const Kind kind = GetParam();
    const std::string prefix = kindWord(kind);
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"two removal events", {"event", "event"}, "gone(false)"},
        {"the own remove, then its event", {"own", "event"}, "gone(true)"},
        {"a removal event, then the own remove", {"event", "own"}, "gone(false)"},
        {"the subscription's 404, then an event", {"forbidden", "notFound", "event"}, "gone(false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The collections of the previous case count as removed already, so they are released and
        // new ones opened for each case.
        list.reset();
        map.reset();
        openBoth();
        ZSSubscribable& subscribable =
            kind == Kind::List ? static_cast<ZSSubscribable&>(*list) : static_cast<ZSSubscribable&>(*map);
        for (const std::string& source : c.sources) {
            if (source == "event") {
                push(kind, "removed", {{"id", 10}});
            } else if (source == "own") {
                // Has to end with ok in both orders, also when the removal event was handled
                // before the own call.
                ResultWaiter<IZSList::VoidResult> removed(kind == Kind::List ? list->removeList() : map->removeMap());
                settle();
                EXPECT_EQ(outcome(removed), "ok");
            } else {
                // The 403 that comes first in its case must leave no entry of its own beside the
                // single gone(false).
                subscribable.onSubscriptionError(ZErrorInfo(source == "notFound" ? 404 : 403, 54100, "gone"));
            }
        }
        EXPECT_THAT(told(observer(kind)), ElementsAre(c.told));
    }
}

// The opened items have the event ids 1 and 2, the second writer's first item gets 3, and the one
// added while unsubscribed gets 4. Resuming therefore has to name 3.
TEST_P(CollectionEventsEachKindTest, UnsubscribingForgetsTheItemsAndResumesFromTheLastEvent) {
    const Kind kind = GetParam();
    openBoth();
    // Read here so that the context is cached before unsubscribing and its survival can be checked
    // afterwards.
    EXPECT_EQ(probeContext(kind), "asked");
    const std::string sid = kind == Kind::List ? listSid : mapSid;
    tessel().secondWriter().addItem(sid, {{"n", 2}}, kind == Kind::Map ? optional<std::string>("c") : std::nullopt);
    settle();
    const int seen = lastEventId(kind);
    EXPECT_EQ(seen, 3);

    kind == Kind::List ? list->unsubscribe() : map->unsubscribe();
    settle();
    EXPECT_FALSE(tessel().subscribed(sid));
    // The item was cached at opening, so having to ask shows that its copy is gone. The context's
    // copy is expected to stay.
    EXPECT_EQ(probeItem(kind, key(kind, Cached::Older)), "asked");
    EXPECT_EQ(probeContext(kind), R"(cached:{"c":1})");

    // Missed while unsubscribed, and replayed from the kept event id.
    tessel().secondWriter().addItem(sid, {{"n", 3}}, kind == Kind::Map ? optional<std::string>("d") : std::nullopt);
    // Clears the entries from before the second subscription, so that the log then holds the
    // replayed item alone.
    observer(kind).clear();
    markRequests();
    kind == Kind::List ? list->subscribe() : map->subscribe();
    settle();
    const auto subscriptions = subscriptionRequests();
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0].at("requests")[0].at("last_event_id"), seen);
    // Indexes 0 to 2 are taken by then, so the missed list item is told with index 3.
    EXPECT_THAT(told(observer(kind)),
                ElementsAre(std::string("added(false,") + (kind == Kind::List ? "3" : "d") + R"(,{"n":3}))"));
    EXPECT_EQ(lastEventId(kind), 4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CollectionEventsEachKindTest, ::testing::Values(Kind::List, Kind::Map),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::List ? "List" : "Map");
                         });

}  // namespace
}  // namespace qrx::testing
