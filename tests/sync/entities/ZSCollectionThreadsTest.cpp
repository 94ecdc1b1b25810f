/*
 * Runs a list and a map on four pool workers while four threads add, set and mutate items, then
 * checks that the service holds exactly the changes made. The observers' hooks and the mutator
 * call back into the collections, so a lock held across such a call could show up as a hang. No
 * expectation depends on the order in which the calls finish; the totals follow from the number of
 * callers and calls. The fixture opens the collections by blocking on the result and takes them
 * down before the client and the pool.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "foundation/constants.h"
#include "sync/core/ZSClient.h"
#include "sync/entities/ZSEntityFactory.h"
#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/TestPlexwire.h"
#include "tests/sync/entities/CollectionClientTest.h"

// A list and a map on a pool of workers: callers on several threads at once,
// mutators that call back into the collections, observers that queue work on
// the other collection, and the service's events arriving all the while.
namespace qrx::testing {
namespace {

using nlohmann::json;
using Reply = FakeTesselService::Reply;

// Four callers with ten rounds each make 40 adds, 40 sets and 40 mutations. The expected totals
// are computed from these constants, so changing them needs no change to the checks.
constexpr int kCallers = 4;
constexpr int kCallsEach = 10;

class ZSCollectionThreadsTest : public ::testing::Test {
protected:
    ZSCollectionThreadsTest() {
        // The simulated service is made to answer before the client is created, so that the
        // client's first request already gets a reply.
        service->setDefaultReply(Reply::served());
        plexwire = TestPlexwire::attach(service);
        ZSClient::registerInterest(plexwire);
        client = ZSClient::create(pool, plexwire, configuration, std::make_shared<ZSEntityFactory>());
    }
    ~ZSCollectionThreadsTest() override {
        // The collections go first, then the client, and the pool last, because the others run
        // their work on it.
        list.reset();
        map.reset();
        client->shutdown(0);
        pool->stop();
    }

    template <typename Interface, typename Observer, typename Open>
    std::shared_ptr<Interface> open(const std::shared_ptr<Observer>& observer, const std::string& sid, Open open) {
        ResultWaiter<ZSOperationResult<std::shared_ptr<Interface>>> opened(
            open(observer, openOptions(IZSOpenOptions::Open, sid), std::nullopt));
        const auto result = opened.wait();
        // A result that did not come and one that failed both turn into null, which the test then
        // asserts against.
        return result && result->success ? result->value : nullptr;
    }

    // Declared ahead of the service, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<executors::ThreadedExecutor> pool = std::make_shared<executors::ThreadedExecutor>(4, "lists");
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(pool);
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>(
        std::map<std::string, std::string>{{config_keys::kDataServiceAddr, kTesselAddr}});
    std::shared_ptr<TestPlexwire> plexwire;
    std::shared_ptr<IZSClient> client;
    std::shared_ptr<ListRecorder> listObserver = std::make_shared<ListRecorder>();
    std::shared_ptr<MapRecorder> mapObserver = std::make_shared<MapRecorder>();
    std::shared_ptr<IZSList> list;
    std::shared_ptr<IZSMap> map;
};

TEST_F(ZSCollectionThreadsTest, CallersOnManyThreadsEndInTheServicesState) {
    TesselService& tessel = service->tessel();
    const std::string listSid = tessel.seed({TesselKind::List, "", std::nullopt, json::object(), {{{"n", 0}}}, {}});
    const std::string mapSid = tessel.seed({TesselKind::Map, "", std::nullopt, json::object(), {}, {}});
    // Observers that queue on the other collection from inside a notification.
    struct Peers {
        // Guards both pointers, since a hook can run on a worker while the test is still storing
        // them.
        std::mutex mutex;
        // Weak, because the hooks keep Peers alive through the observers, and strong pointers
        // would hold the collections beyond the fixture's reset.
        std::weak_ptr<IZSList> list;
        std::weak_ptr<IZSMap> map;
    };
    auto peers = std::make_shared<Peers>();
    listObserver->setHook([peers](const std::string& call) {
        // Searching from position 0 tests for a prefix, so the hook acts on own adds and ignores
        // the other calls.
        if (call.rfind("added(true", 0) != 0) return;
        std::unique_lock<std::mutex> lock(peers->mutex);
        std::shared_ptr<IZSMap> other = peers->map.lock();
        // Released before the map is called, so that the mutex is not held while a collection does
        // work that could lead into the other hook, which takes the same mutex.
        lock.unlock();
        if (other) other->getItem("counter");
    });
    mapObserver->setHook([peers](const std::string& call) {
        // The prefix stops before the flag, so own and remote updates both trigger the read.
        if (call.rfind("updated(", 0) != 0) return;
        std::unique_lock<std::mutex> lock(peers->mutex);
        std::shared_ptr<IZSList> other = peers->list.lock();
        lock.unlock();
        if (other) other->getContext();
    });
    list = open<IZSList>(listObserver, listSid, [this](auto&&... args) { return client->openList(args...); });
    map = open<IZSMap>(mapObserver, mapSid, [this](auto&&... args) { return client->openMap(args...); });
    ASSERT_TRUE(list);
    ASSERT_TRUE(map);
    {
        // A hook that runs before this point finds empty pointers and does nothing.
        std::lock_guard<std::mutex> lock(peers->mutex);
        peers->list = list;
        peers->map = map;
    }
    const std::weak_ptr<IZSList> weakList = list;
    const std::weak_ptr<IZSMap> weakMap = map;
    // Each mutation reads both collections from inside the mutator.
    auto counting = std::make_shared<TestMutator>([weakList, weakMap](const json& data) {
        // These getters would hang if a collection held the lock they need while it runs the
        // mutator.
        if (std::shared_ptr<IZSMap> self = weakMap.lock()) (void)self->getUniqueName();
        if (std::shared_ptr<IZSList> other = weakList.lock()) (void)other->getDateUpdated();
        // Null gives 1, 1 gives 2, and so on. The count comes from the data passed in, so running
        // again on newer data does not count a mutation twice.
        return json{{"m", data.is_null() ? 1 : data.at("m").get<int>() + 1}};
    });

    std::vector<std::shared_ptr<ResultWaiter<IZSList::ItemResult>>> added;
    std::vector<std::shared_ptr<ResultWaiter<IZSMap::ItemResult>>> written;
    std::mutex resultsMutex;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        // The caller's number is copied because the loop goes on changing it. The rest is captured
        // by reference and outlives the threads, which are joined below.
        callers.emplace_back([&, caller] {
            for (int call = 0; call < kCallsEach; ++call) {
                auto add = std::make_shared<ResultWaiter<IZSList::ItemResult>>(
                    list->addItem({{"caller", caller}, {"call", call}}, nullptr));
                // Keys such as c2-7 differ from call to call, so no set overwrites another, while
                // the mutations all meet on the one counter.
                auto set = std::make_shared<ResultWaiter<IZSMap::ItemResult>>(
                    map->setItem("c" + std::to_string(caller) + "-" + std::to_string(call), {{"call", call}}, nullptr));
                auto mutate =
                    std::make_shared<ResultWaiter<IZSMap::ItemResult>>(map->mutateItem("counter", counting, nullptr));
                // Taken just for storing the waiters. The calls above run without it and can
                // overlap between threads.
                std::lock_guard<std::mutex> lock(resultsMutex);
                added.push_back(add);
                written.push_back(set);
                written.push_back(mutate);
            }
        });
    }
    // Joined before the assertions, because a failed ASSERT leaves the function and destroying a
    // joinable std::thread ends the program. From here on the result vectors no longer change.
    for (std::thread& caller : callers) caller.join();
    for (const auto& result : added) {
        ASSERT_TRUE(result->wait());
        EXPECT_TRUE(result->wait()->success) << errorText(result->wait()->error);
    }
    for (const auto& result : written) {
        ASSERT_TRUE(result->wait());
        EXPECT_TRUE(result->wait()->success) << errorText(result->wait()->error);
    }

    // Taken straight from the service, so the client's cache plays no part. The read of the
    // counter further down adds the client's own view.
    const optional<TesselObject> listState = tessel.object(listSid);
    const optional<TesselObject> mapState = tessel.object(mapSid);
    // One seeded item and 40 adds make 41 in the list; 40 set keys and the counter make 41 in the
    // map.
    EXPECT_EQ(listState->items.size(), 1u + kCallers * kCallsEach);
    EXPECT_EQ(mapState->items.size(), 1u + kCallers * kCallsEach);
    // Every mutation counted once, whatever it met on the way.
    EXPECT_EQ(mapState->items.at(std::string("counter")).data, json({{"m", kCallers * kCallsEach}}));
    ResultWaiter<IZSMap::ItemResult> counter(map->getItem("counter"));
    ASSERT_TRUE(counter.wait());
    EXPECT_EQ(counter.wait()->value->data, json({{"m", kCallers * kCallsEach}}));
    // The own adds are told once each, with the item the service made.
    EXPECT_EQ(listObserver->calls("added(true").size(), static_cast<std::size_t>(kCallers * kCallsEach));
}

}  // namespace
}  // namespace qrx::testing
