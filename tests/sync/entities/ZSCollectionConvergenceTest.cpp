/*
 * Runs one fixed script of overlapping changes against a list and then a map, and checks that the
 * client ends with the service's items. The fixture hides the difference between the two kinds:
 * run sends each step to the client or the second writer, and watch keeps a waiter for each client
 * operation. After the script the executor is settled, and walked reads the collection through its
 * paginator for comparison with serviceItems. The collection is walked once before the script too,
 * so that the changes meet a filled cache.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/CollectionClientTest.h"

// This client and the second writer change one list and one map at the same
// time; once everything has arrived, the collections hold what the service
// holds, walked page by page.
namespace qrx::testing {
namespace {

using nlohmann::json;
using Items = std::vector<std::pair<std::string, json>>;

enum class Kind { List, Map };

// One change by one side. For Pause, data holds the milliseconds and the key is unused; mutations
// and removals ignore data.
struct Step {
    enum What { ClientSet, ClientMutate, ClientAdd, ClientRemove, WriterSet, WriterAdd, WriterRemove, Pause };
    What what;
    std::string key;  // a list's index as text
    json data;
};

// Adds one to "m", for data of any shape (null for an item not there).
std::shared_ptr<TestMutator> counting() {
    // {"n":3} becomes {"m":1,"n":3}, and a second run makes m 2. Null becomes {"m":1}; the check
    // for an object is needed because value() throws on other types.
    return std::make_shared<TestMutator>([](const json& data) {
        json changed = data.is_object() ? data : json::object();
        changed["m"] = changed.value("m", 0) + 1;
        return changed;
    });
}

class CollectionConvergenceTest : public CollectionClientTest, public ::testing::WithParamInterface<Kind> {
protected:
    bool isList() const { return GetParam() == Kind::List; }
    const std::string& sid() const { return isList() ? listSid : mapSid; }
    // As text "k10" sorts before "k2"; the test stays with single digits, where text order and
    // number order agree.
    static std::string mapKey(int i) { return "k" + std::to_string(i); }

    void open(int count) {
        if (isList()) {
            openList(numbered(count));
        } else {
            std::vector<std::pair<std::string, json>> entries;
            for (int i = 0; i < count; ++i) entries.emplace_back(mapKey(i), json{{"n", i}});
            openMap(entries);
        }
    }

    TesselItemId itemId(const std::string& key) const {
        // The id's type tells the two kinds apart: "3" becomes the integer 3 for a list, while
        // "k3" stays text for a map.
        if (isList()) return TesselItemId(int64_t{std::stoll(key)});
        return TesselItemId(key);
    }

    void run(const Step& step) {
        switch (step.what) {
            case Step::ClientSet:
                // watch is called inside each branch because list and map futures may differ in
                // type, and a conditional needs one common type; here both branches are void.
                isList() ? watch(list->setItem(std::stoll(step.key), step.data, nullptr))
                         : watch(map->setItem(step.key, step.data, nullptr));
                break;
            case Step::ClientMutate:
                isList() ? watch(list->mutateItem(std::stoll(step.key), counting(), nullptr))
                         : watch(map->mutateItem(step.key, counting(), nullptr));
                break;
            case Step::ClientAdd:
                // A list's add takes no key, so the step's key is ignored there; a map adds by
                // setting a key it does not hold yet.
                isList() ? watch(list->addItem(step.data, nullptr)) : watch(map->setItem(step.key, step.data, nullptr));
                break;
            case Step::ClientRemove:
                // Both removals return the same future type, so here the conditional can sit
                // inside the call.
                watch(isList() ? list->removeItem(std::stoll(step.key)) : map->removeItem(step.key));
                break;
            case Step::WriterSet:
                tessel().secondWriter().setItem(sid(), itemId(step.key), step.data);
                break;
            case Step::WriterAdd:
                tessel().secondWriter().addItem(sid(), step.data,
                                                isList() ? std::nullopt : optional<std::string>(step.key));
                break;
            case Step::WriterRemove:
                tessel().secondWriter().removeItem(sid(), itemId(step.key));
                break;
            case Step::Pause:
                executor->advance(std::chrono::milliseconds(step.data.get<int>()));
                break;
        }
    }

    template <typename Result>
    void watch(const future<Result>& result) {
        // The waiters have different result types, so they are stored as shared_ptr<void>, which
        // still deletes them correctly. The lambda below knows Result and casts back to ask for
        // arrival.
        waiters_.push_back(std::make_shared<ResultWaiter<Result>>(result));
        arrived_.push_back(
            [waiter = waiters_.back()] { return std::static_pointer_cast<ResultWaiter<Result>>(waiter)->arrived(); });
    }
    // Asks only whether each operation ended, not whether it succeeded: a change to an item the
    // other side removed may well fail.
    bool allArrived() const {
        for (const auto& arrived : arrived_) {
            if (!arrived()) return false;
        }
        return true;
    }

    // Every item, page by page in ascending order.
    Items walked(unsigned pageSize) {
        return isList()
                   ? walk<IZSList>(list->queryItems(TestQueryOptions<int64_t>(ZSQueryOrder::Ascending, pageSize)))
                   : walk<IZSMap>(map->queryItems(TestQueryOptions<std::string>(ZSQueryOrder::Ascending, pageSize)));
    }
    template <typename Interface>
    Items walk(future<typename Interface::PaginatorResult> first) {
        Items items;
        auto page = std::make_shared<ResultWaiter<typename Interface::PaginatorResult>>(first);
        // The limit turns a chain of pages that loops back on itself into a test failure instead
        // of a hang.
        for (int pages = 0; pages < 100; ++pages) {
            // The page's future is filled by work on the executor, so that has to run before the
            // page is looked at.
            settle();
            // wait() is reached only once the result has arrived, so it cannot block. The failure
            // is not fatal, and the items read so far are returned.
            if (!page->arrived() || !page->wait()->success) {
                ADD_FAILURE() << "page " << pages << " did not arrive";
                return items;
            }
            auto current = page->wait()->value;
            for (const auto& item : current->getItems()) items.emplace_back(keyText(*item), item->data);
            if (!current->hasNextPage()) return items;
            page = std::make_shared<ResultWaiter<typename Interface::PaginatorResult>>(current->requestNextPage());
        }
        ADD_FAILURE() << "the walk does not end";
        return items;
    }

    Items serviceItems() {
        Items items;
        const optional<TesselObject> held = tessel().object(sid());
        // The object must exist on the service, as the optional is dereferenced unchecked. The id
        // holds an integer for a list and a string for a map, and is turned into the same text
        // that walk produces.
        for (const auto& [id, item] : held->items) {
            items.emplace_back(isList() ? std::to_string(std::get<int64_t>(id)) : std::get<std::string>(id), item.data);
        }
        return items;
    }

private:
    std::vector<std::shared_ptr<void>> waiters_;
    std::vector<std::function<bool()>> arrived_;
};

TEST_P(CollectionConvergenceTest, BothWritersChangesEndInTheSameItems) {
    open(5);
    // Walked once, the cache holds every item linked to its neighbours.
    ASSERT_EQ(walked(2), serviceItems());

    const auto key = [this](int i) { return isList() ? std::to_string(i) : mapKey(i); };
    // Keys 0 to 4 exist at the start, and 5 to 7 are for added items. The last step differs: a map
    // sets k7, which the writer added one step before, while a list sets index 2, which was there
    // from the start.
    const std::vector<Step> steps = {
        {Step::ClientSet, key(1), {{"c", 1}}},
        {Step::WriterSet, key(2), {{"w", 1}}},
        {Step::Pause, "", 5},
        // Made from the data cached before the writer's change: lost, read again, made again.
        {Step::ClientMutate, key(2), nullptr},
        {Step::WriterSet, key(2), {{"w", 2}}},
        {Step::ClientAdd, key(5), {{"c", 2}}},
        {Step::WriterAdd, key(6), {{"w", 3}}},
        {Step::Pause, "", 30},
        {Step::WriterRemove, key(0), nullptr},
        {Step::ClientRemove, key(4), nullptr},
        {Step::ClientMutate, key(3), nullptr},
        {Step::WriterSet, key(3), {{"w", 4}}},
        {Step::WriterRemove, key(1), nullptr},
        {Step::Pause, "", 1},
        {Step::ClientMutate, key(3), nullptr},
        {Step::WriterAdd, key(7), {{"w", 5}}},
        {Step::ClientSet, key(isList() ? 2 : 7), {{"c", 3}}},
    };
    for (const Step& step : steps) run(step);
    settle();
    settle();
    EXPECT_TRUE(allArrived());

    // Read only after settling, when the changes of both sides have been carried out.
    const Items expected = serviceItems();
    EXPECT_EQ(walked(2), expected);
    // Another page size puts the page breaks elsewhere: pages of two break after items 2 and 4,
    // pages of three after item 3. An item lost or repeated at one break would show in the other
    // walk.
    EXPECT_EQ(walked(3), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CollectionConvergenceTest, ::testing::Values(Kind::List, Kind::Map),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // Names the two runs List and Map in the test output instead of
                             // numbering them.
                             return std::string(info.param == Kind::List ? "List" : "Map");
                         });

}  // namespace
}  // namespace qrx::testing
