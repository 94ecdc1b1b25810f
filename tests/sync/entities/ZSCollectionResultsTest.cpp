/*
 * Holds back the reply to a read or write, pushes a newer remote event, and then gives the reply,
 * to pin down which of the two wins. Event ids decide: the pushed changes carry 10 or 20 and the
 * late replies 1 to 3, so a reply must not undo what the event left in the cache. The caller still
 * gets an answer, but the outdated change is not told to the observer. The order matters: the call
 * is settled before the event is pushed, so that its request is already under way.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/CollectionClientTest.h"

// Results of lists and maps that remote events overtook: the reply was on its
// way when a newer change arrived.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using ListItemResult = IZSList::ItemResult;
using MapItemResult = IZSMap::ItemResult;
using VoidResult = IZSList::VoidResult;
using IteratorResult = IZSList::IteratorResult;

// Adds a reply held back on demand, event pushers for both kinds, and builders for reply bodies.
// Holding covers one request; a request after it is answered as usual.
class ZSCollectionResultsTest : public CollectionClientTest {
protected:
    // The reply to a request waits until answer() gives it.
    void holdNextReply() { service->enqueue(Reply::never()); }

    void pushListEvent(const std::string& type, const json& members) {
        pushEvent("list_" + type, "list_sid", listSid, members);
    }
    void pushMapEvent(const std::string& type, const json& members) {
        pushEvent("map_" + type, "map_sid", mapSid, members);
    }

    // One item of a read or write reply, as the service describes it.
    static json describedItem(const char* idMember, const json& id, const std::string& url, int lastEventId,
                              const json& data) {
        // Here last_event_id is the member that counts: it says how new the described data is and
        // is weighed against the id of the pushed event.
        return {{idMember, id}, {"url", url}, {"revision", "1"}, {"last_event_id", lastEventId}, {"data", data}};
    }
    // The item at index i gets event id i + 1 and the data {"n": i}, so indexes 0 and 1 carry the
    // ids 1 and 2, below the 20 of the removals.
    json listPage(const std::vector<int64_t>& indexes, bool more) {
        json items = json::array();
        for (const int64_t index : indexes) {
            items.push_back(
                describedItem("index", index, listItemUrl(index), static_cast<int>(index) + 1, {{"n", index}}));
        }
        json meta = json::object();
        // The token tells the reader that the list goes on after this page. Without it, meta stays
        // empty and the end of the list is known.
        if (more) meta["next_token"] = "more";
        return {{"items", items}, {"meta", meta}};
    }
};

// The removals have event id 10, while the late replies describe the items as of id 2 for the list
// and 1 for the map. Both reads therefore end in a 404 and do not bring the item back.
TEST_F(ZSCollectionResultsTest, AReadOfAnItemRemovedMeanwhileFindsNothing) {
    openList({{{"n", 0}}, {{"n", 1}}});
    openMap({{"a", {{"n", 0}}}});
    holdNextReply();
    ResultWaiter<ListItemResult> listRead(list->getItem(1));
    settle();
    pushListEvent("item_removed", {{"id", 10}, {"item_index", 1}, {"item_data", {{"n", 1}}}});
    answer(200, {{"items", {describedItem("index", 1, listItemUrl(1), 2, {{"n", 1}})}}, {"meta", json::object()}});
    settle();
    EXPECT_EQ(outcome(listRead), "failed(404,54151,List item with given index was not found)");
    // The list's failed read adds no error to the observer's log, unlike the map's read below.
    EXPECT_THAT(told(*listObserver), ElementsAre(R"(removed(false,1,{"n":1}))"));

    holdNextReply();
    ResultWaiter<MapItemResult> mapRead(map->getItem("a"));
    settle();
    pushMapEvent("item_removed", {{"id", 10}, {"item_key", "a"}, {"item_data", {{"n", 0}}}});
    answer(200, {{"items", {describedItem("key", "a", mapItemUrl("a"), 1, {{"n", 0}})}}, {"meta", json::object()}});
    settle();
    EXPECT_EQ(outcome(mapRead), "failed(404,54201,The specified Map Item does not exist)");
    // Asked for by its caller, the missing item is told as a map's read of a missing key is.
    EXPECT_THAT(told(*mapObserver),
                ElementsAre(R"(removed(false,a,{"n":0}))", "error(404,54201,The specified Map Item does not exist)"));
}

// Items whose removal is already known are skipped when the page arrives, before the iterator gets
// its first entry.
TEST_F(ZSCollectionResultsTest, APageWhoseFirstItemsWereRemovedMeanwhileAnswersWithTheFirstOneLeft) {
    struct Case {
        const char* name;
        int items;
        std::vector<int64_t> page;
        bool more;
        std::vector<int64_t> removed;
        std::string first;
        std::vector<std::string> readOn;
    };
    // With index 0 removed, the page still offers 1 and no further request is needed. With both
    // removed and a next token, the walk reads on after index 1, the end of the page, and finds 2.
    // Without a token there is nothing left to ask for, so the result is error 1402.
    const std::vector<Case> cases = {
        {"the first removed", 4, {0, 1}, true, {0}, R"(1={"n":1})", {}},
        // Nothing of the page is left: the walk reads on after it.
        {"all removed", 4, {0, 1}, true, {0, 1}, R"(2={"n":2})", {"?Order=asc&PageSize=2&Bounds=exclusive&From=1"}},
        {"all removed, the end known", 2, {0, 1}, false, {0, 1}, "failed(0,1402,Reached last item of the list)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        openList(numbered(c.items));
        holdNextReply();
        ResultWaiter<IteratorResult> first(list->iterate(TestQueryOptions<int64_t>(ZSQueryOrder::Ascending, 2)));
        settle();
        // Pushed while the page is still on its way, so the removals are known before its items
        // arrive.
        for (const int64_t index : c.removed) {
            pushListEvent("item_removed", {{"id", 20}, {"item_index", index}, {"item_data", {{"n", index}}}});
        }
        answer(200, listPage(c.page, c.more));
        settle();
        ASSERT_TRUE(first.arrived());
        const IteratorResult result = *first.wait();
        EXPECT_EQ(result.success ? entryText(*result.value->current()) : "failed(" + errorText(result.error) + ")",
                  c.first);
        // The full sequence of requests is compared, which also catches a needless read of the
        // next page.
        std::vector<std::string> expected = {"GET " + itemsUrl + "?Order=asc&PageSize=2"};
        for (const std::string& query : c.readOn) expected.push_back("GET " + itemsUrl + query);
        EXPECT_EQ(requests(), expected);
    }
}

// The caller gets the {"n":5} that its write made at event id 3, while the cache and the observer
// keep the {"n":9} of event 20.
TEST_F(ZSCollectionResultsTest, AnOwnResultThatANewerChangeOvertookReachesItsCallerButIsNotTold) {
    openList({{{"n", 0}}}, kWithItems);
    holdNextReply();
    ResultWaiter<ListItemResult> written(list->setItem(0, {{"n", 5}}, nullptr));
    settle();
    pushListEvent("item_updated", {{"id", 20}, {"item_index", 0}, {"item_revision", "7"}, {"item_data", {{"n", 9}}}});
    answer(200, describedItem("index", 0, listItemUrl(0), 3, {{"n", 5}}));
    settle();
    EXPECT_EQ(itemText(written), R"(0={"n":5})");
    EXPECT_THAT(told(*listObserver), ElementsAre(R"(updated(false,0,{"n":9},{"n":0}))"));
    ResultWaiter<ListItemResult> cached(list->getItem(0));
    EXPECT_EQ(itemText(cached), R"(0={"n":9})");

    // A map's key removed here and added again elsewhere: the item stays.
    openMap({{"a", {{"n", 0}}}}, kWithItems);
    holdNextReply();
    ResultWaiter<VoidResult> removed(map->removeItem("a"));
    settle();
    pushMapEvent("item_added", {{"id", 20}, {"item_key", "a"}, {"item_revision", "0"}, {"item_data", {{"n", 9}}}});
    // Id 3 is below the 20 of the pushed add, so the removal succeeds for its caller but neither
    // empties the cache nor is told.
    answer(200, {{"last_event_id", 3}});
    settle();
    EXPECT_EQ(outcome(removed), "ok");
    EXPECT_THAT(told(*mapObserver), ElementsAre(R"(added(false,a,{"n":9}))"));
    markRequests();
    // Arrives without settling and without a request, which shows that the item came from the
    // cache.
    ResultWaiter<MapItemResult> kept(map->getItem("a"));
    EXPECT_TRUE(kept.arrived());
    EXPECT_THAT(requests(), IsEmpty());
}

// A list that was not opened has no URL to write to, so the call has to fail with 1400 and not
// leave its caller waiting. The observer hears nothing of it.
TEST_F(ZSCollectionResultsTest, SetItemBeforeTheListIsOpenFailsItsFuture) {
    auto unopened =
        std::make_shared<ZSList>(executor, nullptr, nullptr, std::weak_ptr<IZSSubscriptions>(), listObserver);
    ResultWaiter<ListItemResult> written(unopened->setItem(1, {{"n", 1}}, nullptr));
    executor->runPending();
    EXPECT_EQ(outcome(written), "failed(0,1400,URI may not be empty!)");
    EXPECT_THAT(told(*listObserver), IsEmpty());
}

}  // namespace
}  // namespace qrx::testing
