/*
 * Runs the document, list and map wrappers through a sync client whose requests are answered by a
 * simulated service. The fixture's tests share one path: seed an object, open a wrapper, let the
 * work settle, then compare the observer's log with the exact calls expected. The log is cleared
 * between steps, so a later comparison sees only the calls of its own step. The last test builds
 * its own client on a two-thread pool and waits on a latch instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "foundation/constants.h"
#include "messaging/data/ZMDataDocument.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/data/ZMDataMap.h"
#include "sync/core/ZSClient.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/messaging/data/DataRecorders.h"
#include "tests/support/Latch.h"
#include "tests/sync/entities/EntityClientTest.h"

// The wrappers over the sync client against the simulated Tessel service,
// which keeps the objects' state, pushes their events and has a second writer.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The calls but the subscription's, which may come before or after the binding.
std::vector<std::string> sortedCalls(std::vector<std::string> calls) {
    // Sorting makes the two possible orders equal: "subscribed", "bound" and "bound", "subscribed"
    // both become "bound", "subscribed". Use it only where the order is not what the test checks.
    std::vector<std::string> sorted = std::move(calls);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The client, executor, configuration, tessel() and settle() that the tests use come from the base
// class. A test creates only the wrappers it needs, and the others stay null.
class DataWrappersEndToEndTest : public EntityClientTest {
protected:
    DataWrappersEndToEndTest() : EntityClientTest(true) {}
    ~DataWrappersEndToEndTest() override {
        // The destructor body runs before any member or the base class is destroyed, so the
        // fixture lets go of its wrappers while the observers, client and executor still exist.
        // Resetting a pointer the test never set does nothing.
        document.reset();
        list.reset();
        map.reset();
    }

    // Creates the object in the service before any wrapper opens it and returns the sid that later
    // writes address it by. List contents go in items and map contents in entries; a document
    // needs neither.
    std::string seed(TesselKind kind, const std::string& name, json data, std::vector<json> items = {},
                     std::vector<std::pair<std::string, json>> entries = {}) {
        return tessel().seed({kind, "", name, std::move(data), std::move(items), std::move(entries)});
    }

    std::shared_ptr<DocumentObserver> documentObserver = std::make_shared<DocumentObserver>();
    std::shared_ptr<ListObserver> listObserver = std::make_shared<ListObserver>();
    std::shared_ptr<MapObserver> mapObserver = std::make_shared<MapObserver>();
    std::shared_ptr<ZMDataDocument> document;
    std::shared_ptr<ZMDataList> list;
    std::shared_ptr<ZMDataMap> map;
};

TEST_F(DataWrappersEndToEndTest, ADocumentOpensByNameAndTellsTheSecondWritersChangeAsPaths) {
    const std::string sid = seed(TesselKind::Document, "conversation", {{"friendlyName", "a"}});
    document = std::make_shared<ZMDataDocument>(client, executor, documentObserver);
    document->open("conversation");
    settle();
    EXPECT_THAT(documentObserver->calls(), ElementsAre("bound(" + sid + ")"));
    documentObserver->clear();
    // The new data replace {"friendlyName":"a"}. One key changes and one is new, and each is told
    // by its top-level path: the nested index shows up as /lastMessage, not as /lastMessage/index.
    tessel().secondWriter().setData(sid, {{"friendlyName", "b"}, {"lastMessage", {{"index", 0}}}});
    settle();
    EXPECT_THAT(documentObserver->calls(), ElementsAre("key(/friendlyName)", "key(/lastMessage)"));
    EXPECT_EQ(document->getJson()->getString("friendlyName"), "b");
}

TEST_F(DataWrappersEndToEndTest, TheFirstChangeOfADocumentOpenedEmptyIsTold) {
    // An empty object is still a state to compare with. Going from {} to {"friendlyName":"b"} must
    // give one path, not pass for the initial load.
    const std::string sid = seed(TesselKind::Document, "conversation", json::object());
    document = std::make_shared<ZMDataDocument>(client, executor, documentObserver);
    document->open("conversation");
    settle();
    documentObserver->clear();
    tessel().secondWriter().setData(sid, {{"friendlyName", "b"}});
    settle();
    EXPECT_THAT(documentObserver->calls(), ElementsAre("key(/friendlyName)"));
}

TEST_F(DataWrappersEndToEndTest, AListOpensByNameQueriesAndTellsRemoteChangesOnly) {
    const std::string sid = seed(TesselKind::List, "messages", json::object(),
                                 {{{"text", "a"}}, {{"text", "b"}}, {{"text", "c"}}, {{"text", "d"}}});
    list = std::make_shared<ZMDataList>("messages", client, executor, configuration, listObserver);
    list->open();
    settle();
    EXPECT_EQ(list->getSid(), sid);
    EXPECT_THAT(sortedCalls(listObserver->calls()), ElementsAre("bound", "subscribed"));
    listObserver->clear();
    // The four seeded items have indexes 0 to 3, so the last three are 1, 2 and 3, expected in
    // ascending order.
    list->queryLast(3, list->nextRequestId());
    settle();
    EXPECT_THAT(listObserver->calls(), ElementsAre("done([1,2,3],1)"));
    listObserver->clear();
    // The index type is spelled out because the same call takes a string key when the object is a
    // map.
    tessel().secondWriter().setItem(sid, int64_t{2}, {{"text", "B"}});
    list->addItem(std::make_shared<ZMJson>(R"({"text":"mine"})"), list->nextRequestId());
    // Settling here gives the wrapper's own item index 4 before the second writer adds, so
    // "theirs" is sure to get index 5.
    settle();
    tessel().secondWriter().addItem(sid, {{"text", "theirs"}});
    settle();
    // The changed path comes before the updated item. There is no added(4), because the wrapper's
    // own addition is not told back to its observer.
    EXPECT_THAT(listObserver->calls(), ElementsAre("key(2,/text)", R"(updated(2,{"text":"B"}))", "added(5)"));
    // Four seeded items, one of its own and one from the second writer make six, which proves that
    // the untold addition did reach the service.
    EXPECT_EQ(tessel().object(sid)->items.size(), 6u);
}

// The owner of a list it stopped following (a conversation left and joined
// again) waits for items added meanwhile, such as that of a message it sent:
// the subscription again replays them after the last event it saw.
TEST_F(DataWrappersEndToEndTest, ItemsAddedWhileTheListWasUnsubscribedAreToldAndHeldOnceItIsSubscribedAgain) {
    const std::string sid = seed(TesselKind::List, "messages", json::object(), {{{"text", "a"}}});
    list = std::make_shared<ZMDataList>("messages", client, executor, configuration, listObserver);
    list->open();
    settle();
    list->unsubscribe();
    // The unsubscription has to take effect before the second writer adds, or the items could
    // still arrive as live events.
    settle();
    listObserver->clear();
    tessel().secondWriter().addItem(sid, {{"text", "b"}});
    tessel().secondWriter().addItem(sid, {{"text", "c"}});
    settle();
    EXPECT_THAT(listObserver->calls(), IsEmpty());
    // Read as the owner reads an added item, inside the call that tells it.
    std::vector<std::string> held;
    listObserver->hook = [&](const std::string& call, const IZMDataListObserver::ListPtr& told) {
        // rfind with position 0 tests for a prefix, so calls such as "subscribed" are passed over.
        if (call.rfind("added(", 0) != 0) return;
        // Skipping the six characters of "added(" leaves "1)" for added(1), and stoll stops at the
        // bracket and gives 1.
        const std::shared_ptr<ZMJson> item = told->getHeldItem(std::stoll(call.substr(6)));
        held.push_back(item ? item->dump() : "none");
    };
    list->resubscribe();
    settle();
    EXPECT_THAT(sortedCalls(listObserver->calls()), ElementsAre("added(1)", "added(2)", "subscribed"));
    // This list is not sorted, so it also checks that the replayed items arrive in the order they
    // were added.
    EXPECT_THAT(held, ElementsAre(R"({"text":"b"})", R"({"text":"c"})"));
}

TEST_F(DataWrappersEndToEndTest, AMapOpensByNamePagesThroughAndTellsTheSecondWritersChange) {
    const std::string sid = seed(TesselKind::Map, "conversations", json::object(), {},
                                 {{"CH2", {{"status", "joined"}}}, {"CH1", {{"status", "joined"}}}});
    map = std::make_shared<ZMDataMap>("conversations", client, executor, mapObserver);
    map->open();
    settle();
    EXPECT_THAT(sortedCalls(mapObserver->calls()), ElementsAre("bound", "subscribed"));
    mapObserver->clear();
    map->queryAll(map->nextRequestId());
    settle();
    EXPECT_THAT(mapObserver->calls(), ElementsAre("done(2,1)"));
    // The entries were seeded as CH2, CH1, but the page is expected in key order.
    EXPECT_THAT(mapObserver->pages, ElementsAre(IZMDataMapObserver::Keys{"CH1", "CH2"}));
    mapObserver->clear();
    tessel().secondWriter().setItem(sid, std::string("CH1"), {{"status", "left"}});
    settle();
    // The updated call carries the new data first and the previous data after them.
    EXPECT_THAT(mapObserver->calls(),
                ElementsAre("key(CH1,/status)", R"(updated(CH1,{"status":"left"},{"status":"joined"}))"));
}

TEST_F(DataWrappersEndToEndTest, AnUnknownNameIsToldAsAnError) {
    document = std::make_shared<ZMDataDocument>(client, executor, documentObserver);
    list = std::make_shared<ZMDataList>("nothing", client, executor, configuration, listObserver);
    map = std::make_shared<ZMDataMap>("nothing", client, executor, mapObserver);
    document->open("nothing");
    list->open();
    map->open();
    settle();
    // The three logs are read through their common base, so one loop checks all the wrappers.
    // Exactly one call means that neither a bound nor a subscribed came with the error.
    for (const NotificationLog* log :
         std::vector<const NotificationLog*>{documentObserver.get(), listObserver.get(), mapObserver.get()}) {
        // ASSERT leaves the test when the count is wrong, so the next line never indexes an empty
        // log.
        ASSERT_EQ(log->calls().size(), 1u);
        EXPECT_EQ(log->calls()[0].rfind("error(404,", 0), 0u) << log->calls()[0];
    }
}

// The list's and the map's owners read items they do not hold from inside
// their observer calls, while two workers carry every notification and every
// read: a read that waited on its worker would leave none to complete it.
TEST(DataWrappersOnTwoWorkersTest, UncachedItemsAreReadFromObserverCallsWithoutWaitingOnAWorker) {
    auto pool = std::make_shared<executors::ThreadedExecutor>(2, "data");
    auto service = std::make_shared<FakeTesselService>(pool);
    service->setDefaultReply(FakeTesselService::Reply::served());
    auto plexwire = TestPlexwire::attach(service);
    auto configuration = std::make_shared<FakeConfiguration>(
        std::map<std::string, std::string>{{config_keys::kDataServiceAddr, kTesselAddr}});
    std::shared_ptr<IZSClient> client =
        ZSClient::create(pool, plexwire, configuration, std::make_shared<ZSEntityFactory>());
    const std::string listSid = service->tessel().seed({TesselKind::List,
                                                        "",
                                                        std::string("messages"),
                                                        json::object(),
                                                        {{{"text", "a"}}, {{"text", "b"}}, {{"text", "c"}}},
                                                        {}});
    const std::string mapSid =
        service->tessel().seed({TesselKind::Map,
                                "",
                                std::string("conversations"),
                                json::object(),
                                {},
                                {{"CH1", {{"n", 1}}}, {"CH2", {{"n", 2}}}, {"CH3", {{"n", 3}}}}});

    // Three list items and three map items make six reads, each counted down once by keep.
    Latch read(6);
    std::mutex mutex;
    std::vector<std::string> items;
    auto keep = [&](const std::shared_ptr<ZMJson>& item) {
        {
            // keep may run on both workers at once. The lock ends before the countdown, so the
            // thread it wakes need not wait for the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(item ? item->dump() : "none");
        }
        read.countDown();
    };
    auto listObserver = std::make_shared<ListObserver>();
    auto mapObserver = std::make_shared<MapObserver>();
    // Opened without their items, the collections hold none of them yet.
    listObserver->hook = [&](const std::string& call, const IZMDataListObserver::ListPtr& list) {
        if (call != "bound") return;
        // then only registers keep and returns, so the observer call ends and gives its worker
        // back.
        for (int64_t index : {0, 1, 2}) list->getItemAsync(index).then(keep);
    };
    mapObserver->hook = [&](const std::string& call, const IZMDataMapObserver::MapPtr& map) {
        if (call != "bound") return;
        for (const char* key : {"CH1", "CH2", "CH3"}) map->getItemAsync(key).then(keep);
    };
    auto list = std::make_shared<ZMDataList>("messages", client, pool, configuration, listObserver);
    auto map = std::make_shared<ZMDataMap>("conversations", client, pool, mapObserver);
    // Both hooks are in place before the opens, since a worker may deliver "bound" at any moment
    // from here on.
    list->open();
    map->open();
    // The test's own thread blocks here, which leaves both workers free for notifications and
    // reads.
    EXPECT_TRUE(read.wait());
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The replies may complete in any order. Sorted as text, the map's {"n":...} items come
        // before the list's {"text":...} ones.
        std::sort(items.begin(), items.end());
        EXPECT_THAT(items, ElementsAre(R"({"n":1})", R"({"n":2})", R"({"n":3})", R"({"text":"a"})", R"({"text":"b"})",
                                       R"({"text":"c"})"));
    }
    const std::string listItems = service->tessel().describe(listSid).at("links").at("items").get<std::string>();
    const std::string mapItems = service->tessel().describe(mapSid).at("links").at("items").get<std::string>();
    std::size_t reads = 0;
    for (const auto& sent : service->sent()) {
        // The comparison adds 1 for each request that names a single index or key. Six of them
        // show that every item was fetched from the service rather than found in a cache.
        reads += sent.url.rfind(listItems + "?Index=", 0) == 0 || sent.url.rfind(mapItems + "?Key=", 0) == 0;
    }
    EXPECT_EQ(reads, 6u);
    // The wrappers go first, then the client they use, and last the pool that both run on.
    list.reset();
    map.reset();
    client->shutdown(0);
    pool->stop();
}

}  // namespace
}  // namespace qrx::testing
