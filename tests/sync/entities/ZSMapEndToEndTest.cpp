/*
 * Opens maps through the sync client and compares the outcome of each call with the requests sent,
 * the observer events and the items the simulated service holds. Much of it turns on keys the map
 * does not know: it must find out from the service whether to insert an item or to write an
 * existing one. Such states are staged with a second writer whose event is dropped, or with
 * replies queued ahead of the service's own. settle() lets the pending work run, and
 * markRequests() starts a new count of requests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "foundation/optional.h"
#include "sync/entities/ZSMap.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/CollectionClientTest.h"

// Maps through the sync client against the simulated Tessel service.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using ItemResult = IZSMap::ItemResult;
using VoidResult = IZSMap::VoidResult;

// Adds the means to let map and service disagree about a key, and to look at the service's side
// directly without going through the map's cache.
class ZSMapEndToEndTest : public CollectionClientTest {
protected:
    // The key is added by the second writer, its event lost: the service
    // holds it, the map does not know.
    void addUnseen(const std::string& key, const json& data) {
        // Only events are dropped, and only for this one write. The settle() before the mode goes
        // back to Pass lets the event come up while it is still being dropped; switched back
        // earlier, the map could learn of the key after all.
        tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Drop);
        tessel().secondWriter().addItem(mapSid, data, key);
        settle();
        tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Pass);
    }

    json serviceData(const std::string& key) { return tessel().object(mapSid)->items.at(key).data; }
};

// Each bad call must fail before settle() is called, so the check happens in the call itself and
// not at the service. Requests are looked at after settle(), when anything queued by mistake would
// have been sent. At the end the service still holds its single item and the observers have heard
// nothing.
TEST_F(ZSMapEndToEndTest, RefusedArgumentsFailAtOnceAndNothingIsSent) {
    openMap({{"a", {{"n", 1}}}});
    // Item calls and void calls return different future types, so a case fills one of the two
    // functions and leaves the other null. The loop picks the one that is set.
    struct Case {
        const char* name;
        std::function<future<ItemResult>()> itemCall;
        std::function<future<VoidResult>()> voidCall;
        std::string failure;
    };
    const std::string emptyKey = "400,54209,Item key may not be empty";
    // Where both key and value are missing, the failure about the key is the expected one, so the
    // key has to be checked before the value.
    const std::vector<Case> cases = {
        {"getItem without a key", [&] { return map->getItem(""); }, nullptr, emptyKey},
        {"setItem without a key or a value", [&] { return map->setItem("", json(), nullptr); }, nullptr, emptyKey},
        {"setItem without a key",
         [&] {
             return map->setItem("", {{"n", 2}}, nullptr);
         },
         nullptr, emptyKey},
        {"setItem without a value", [&] { return map->setItem("a", json(), nullptr); }, nullptr,
         "400,54206,Item value may not be null"},
        {"mutateItem without a key", [&] { return map->mutateItem("", incrementing(), nullptr); }, nullptr, emptyKey},
        {"removeItem without a key", nullptr, [&] { return map->removeItem(""); }, emptyKey},
        // Sent, its {"ttl"} would go to the items URL and add an item.
        {"setItemTtl without a key", nullptr, [&] { return map->setItemTtl("", 60); }, emptyKey},
        {"setContext without data", nullptr, [&] { return map->setContext(json()); },
         "400,54207,Context data may not be null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        if (c.itemCall) {
            ResultWaiter<ItemResult> refused(c.itemCall());
            result = outcome(refused);
        } else {
            ResultWaiter<VoidResult> refused(c.voidCall());
            result = outcome(refused);
        }
        EXPECT_EQ(result, "failed(" + c.failure + ")");
        settle();
        EXPECT_THAT(requests(), IsEmpty());
    }
    EXPECT_THAT(told(*mapObserver), IsEmpty());
    EXPECT_EQ(tessel().object(mapSid)->items.size(), 1u);
}

// For a key that is not cached the map tries an insert first, without a read. If the service
// already holds the key, the refused insert is followed by a plain write to the item's own URL,
// and the caller sees only success. The observers are then told of an update whose old data is
// null, because the map never saw the value 0 it replaced.
TEST_F(ZSMapEndToEndTest, SetItemOfAnUncachedKeyAddsItOrWritesTheItemTheServiceHolds) {
    struct Case {
        const char* name;
        bool atService;
        std::vector<std::string> sent;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"new key", false, {R"(POST @ {"data":{"n":5},"key":"k"})"}, {R"(added(true,k,{"n":5}))"}},
        {"key taken meanwhile",
         true,
         {R"(POST @ {"data":{"n":5},"key":"k"})", R"(POST @/k {"data":{"n":5}})"},
         {R"(updated(true,k,{"n":5},null))"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.reset();
        openMap({{"a", {{"n", 1}}}});
        if (c.atService) addUnseen("k", {{"n", 0}});
        // Starts the request count after the setup, so that only what setItem() sends is compared.
        markRequests();
        ResultWaiter<ItemResult> written(map->setItem("k", {{"n", 5}}, nullptr));
        settle();
        EXPECT_EQ(itemText(written), R"(k={"n":5})");
        std::vector<std::string> expected;
        // The entries URL belongs to the map opened in this round, so it is put in for @ only now:
        // "POST @/k" becomes a write to the item k below that URL.
        for (std::string request : c.sent) expected.push_back(request.replace(request.find('@'), 1, entriesUrl));
        EXPECT_EQ(requests(), expected);
        EXPECT_EQ(serviceData("k"), json({{"n", 5}}));
        EXPECT_EQ(told(*mapObserver), c.told);
    }
}

// The read ahead finds no item, so the mutator is called with null. What it returns is inserted
// under the key. If it returns null as well, the mutation fails with a 404 of its own and no
// second request is made.
TEST_F(ZSMapEndToEndTest, AMutationOfAKeyTheServiceDoesNotHoldMakesTheItemUnlessTheMutatorDeclines) {
    struct Case {
        const char* name;
        json made;
        std::string answer;
        std::vector<std::string> sent;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"made",
         {{"n", 1}},
         R"(k={"n":1})",
         {"GET @?Key=k", R"(POST @ {"data":{"n":1},"key":"k"})"},
         {R"(added(true,k,{"n":1}))"}},
        // The read ahead found nothing, and the observers hear nothing of it.
        {"declined",
         json(),
         "failed(404,54201,Cannot apply current data mutator to non-existing item)",
         {"GET @?Key=k"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.reset();
        openMap({{"a", {{"n", 1}}}});
        // Capturing the case by reference is enough, since the mutator runs during settle(),
        // within the same round of the loop.
        auto mutator = std::make_shared<TestMutator>([&c](const json&) { return c.made; });
        ResultWaiter<ItemResult> mutated(map->mutateItem("k", mutator, nullptr));
        settle();
        EXPECT_EQ(itemText(mutated), c.answer);
        EXPECT_THAT(mutator->seen(), ElementsAre(json()));
        std::vector<std::string> expected;
        for (std::string request : c.sent) expected.push_back(request.replace(request.find('@'), 1, entriesUrl));
        EXPECT_EQ(requests(), expected);
        EXPECT_EQ(told(*mapObserver), c.told);
    }
}

// Here the observers get the same 404 as the caller. The read ahead of a mutation differs: it
// finds the key missing too, but the observers are not told.
TEST_F(ZSMapEndToEndTest, AReadOfAMissingKeyIsToldToTheObservers) {
    openMap({{"a", {{"n", 1}}}});
    ResultWaiter<ItemResult> read(map->getItem("k"));
    settle();
    EXPECT_EQ(itemText(read), "failed(404,54201,The specified Map Item does not exist)");
    EXPECT_THAT(requests(), ElementsAre("GET " + entriesUrl + "?Key=k"));
    EXPECT_THAT(told(*mapObserver), ElementsAre("error(404,54201,The specified Map Item does not exist)"));
}

// Follows a mutation through both of its paths. The mutator first gets null and makes {"n":1},
// whose insert is refused because the key has been taken. A second read then brings {"n":10}, the
// mutator makes 11 of it, and that is written with If-Match. One event is told in the end, with
// the old data from the second read.
TEST_F(ZSMapEndToEndTest, AMutationWhoseInsertMeetsATakenKeyReadsTheItemAndMutatesIt) {
    openMap({{"a", {{"n", 1}}}});
    // The read ahead finds nothing; by the time of the insert the key is taken.
    service->enqueue(Reply::respond(200, json{{"items", json::array()}, {"meta", json::object()}}.dump()));
    auto mutator = incrementing();
    ResultWaiter<ItemResult> mutated(map->mutateItem("k", mutator, nullptr));
    // The key reaches the service before the insert does. The read ahead still finds nothing,
    // because its answer is the empty page queued above.
    addUnseen("k", {{"n", 10}});
    settle();
    EXPECT_EQ(itemText(mutated), R"(k={"n":11})");
    EXPECT_THAT(mutator->seen(), ElementsAre(json(), json({{"n", 10}})));
    EXPECT_THAT(
        requests(),
        ElementsAre("GET " + entriesUrl + "?Key=k", R"(POST )" + entriesUrl + R"( {"data":{"n":1},"key":"k"})",
                    "GET " + entriesUrl + "?Key=k", "POST " + mapItemUrl("k") + R"( {"data":{"n":11}} If-Match:"0")"));
    EXPECT_EQ(serviceData("k"), json({{"n", 11}}));
    EXPECT_THAT(told(*mapObserver), ElementsAre(R"(updated(true,k,{"n":11},{"n":10}))"));
}

// The refusal goes to the caller's future and to the observers. A list keeps the same failure to
// the future alone.
TEST_F(ZSMapEndToEndTest, AFailedItemTtlIsToldToTheObservers) {
    openMap({{"a", {{"n", 1}}}});
    service->enqueue(Reply::respond(403, serviceError(54005, "Forbidden").dump()));
    ResultWaiter<VoidResult> failed(map->setItemTtl("a", 60));
    settle();
    EXPECT_EQ(outcome(failed), "failed(403,54005,Forbidden)");
    EXPECT_THAT(requests(), ElementsAre("POST " + mapItemUrl("a") + R"( {"ttl":60})"));
    EXPECT_THAT(told(*mapObserver), ElementsAre("error(403,54005,Forbidden)"));
}

// An empty start key has to act like no start key in both directions, for iterate() as well as
// queryItems(). The items are given as b, a, c, so the expected first keys also show that a walk
// follows key order and not the order of insertion.
TEST_F(ZSMapEndToEndTest, AWalkFromAnEmptyKeyStartsAtTheFirstItem) {
    openMap({{"b", {{"n", 2}}}, {"a", {{"n", 1}}}, {"c", {{"n", 3}}}});
    struct Case {
        const char* name;
        ZSQueryOrder order;
        optional<std::string> from;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"no start", ZSQueryOrder::Ascending, std::nullopt, "a"},
        {"an empty start", ZSQueryOrder::Ascending, std::string(), "a"},
        {"an empty start, descending", ZSQueryOrder::Descending, std::string(), "c"},
        {"from a key", ZSQueryOrder::Ascending, std::string("b"), "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultWaiter<IZSMap::IteratorResult> first(map->iterate(TestQueryOptions<std::string>(c.order, 2, c.from)));
        ResultWaiter<IZSMap::PaginatorResult> page(map->queryItems(TestQueryOptions<std::string>(c.order, 2, c.from)));
        settle();
        ASSERT_TRUE(first.arrived() && first.wait()->success);
        EXPECT_EQ(first.wait()->value->current()->key, c.first);
        ASSERT_TRUE(page.arrived() && page.wait()->success);
        EXPECT_EQ(page.wait()->value->getItems().front()->key, c.first);
        // Only a real start key gives the page a previous one. An empty key counts as reading from
        // the very start, so there is nothing before it.
        EXPECT_EQ(page.wait()->value->hasPreviousPage(), c.from && !c.from->empty());
    }
}

// Two inserts of one uncached key waiting behind a removal become one request with the later data,
// and both callers get {"n":2}, the later one first. The second half shows the limit of this
// merging.
TEST_F(ZSMapEndToEndTest, AddsOfOneKeyBehindARunningOneAreSentOnce) {
    openMap({{"a", {{"n", 1}}}}, kWithItems);
    outcomes.watch(map->removeItem("a"), "remove");
    outcomes.watch(map->setItem("k", {{"n", 1}}, nullptr), "first");
    outcomes.watch(map->setItem("k", {{"n", 2}}, nullptr), "second");
    settle();
    EXPECT_THAT(requests(),
                ElementsAre("DELETE " + mapItemUrl("a"), "POST " + entriesUrl + R"( {"data":{"n":2},"key":"k"})"));
    EXPECT_THAT(outcomes.order(), ElementsAre("remove=", R"(second={"n":2})", R"(first={"n":2})"));

    // An add still queued is not replaced by a write of the key once a
    // remote add has cached it: both are sent, the add as a write.
    markRequests();
    // Without an answer the removal of k stays open, which keeps the insert of m in the queue
    // while the remote add of m arrives and is cached.
    service->enqueue(Reply::never());
    outcomes.watch(map->removeItem("k"), "remove k");
    outcomes.watch(map->setItem("m", {{"n", 1}}, nullptr), "add m");
    tessel().secondWriter().addItem(mapSid, {{"n", 0}}, std::string("m"));
    settle();
    // The key is cached by now, so this call is a write to an existing item and not another
    // insert. That is why it does not merge with the insert still waiting.
    outcomes.watch(map->setItem("m", {{"n", 3}}, nullptr), "set m");
    // Ends the held removal and lets the queue move on. The insert of m finds the key taken and is
    // repeated as a write of 1, after which the write of 3 follows, so the last call decides what
    // the service holds.
    answer(200, {{"last_event_id", 99}});
    settle();
    EXPECT_THAT(requests(),
                ElementsAre("DELETE " + mapItemUrl("k"), "POST " + entriesUrl + R"( {"data":{"n":1},"key":"m"})",
                            "POST " + mapItemUrl("m") + R"( {"data":{"n":1}})",
                            "POST " + mapItemUrl("m") + R"( {"data":{"n":3}})"));
    EXPECT_EQ(serviceData("m"), json({{"n", 3}}));
    // The order has been collected since the start of the test, so the three results of the first
    // half are still at the front.
    EXPECT_THAT(outcomes.order(), ElementsAre("remove=", R"(second={"n":2})", R"(first={"n":2})",
                                              "remove k=", R"(add m={"n":1})", R"(set m={"n":3})"));
}

// The ids count up in call order from the open, which has 1, so each call added here shifts those
// after it. The lines name items by key where a list's lines name them by index.
TEST_F(ZSMapEndToEndTest, EachDispatchedOperationIsLogged) {
    openMap({{"a", {{"n", 1}}}});
    map->getItem("a");
    map->setItem("k", {{"n", 1}}, nullptr);
    map->removeItem("a");
    map->setItemTtl("k", 60);
    map->iterate(TestQueryOptions<std::string>(ZSQueryOrder::Ascending, 2, std::string("b")));
    settle();
    for (const char* line :
         {"open action id: 1 id: ", "query single item id: 2 key: a", "add item id: 3 key: k",
          "remove item id: 4 key: a", "update item metadata id: 5 key: k", "query page id: 6 from key: b"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
}

}  // namespace
}  // namespace qrx::testing
