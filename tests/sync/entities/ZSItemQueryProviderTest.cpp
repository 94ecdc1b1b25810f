/*
 * Checks when a request for one item is answered from the entity cache, when it fails at a known
 * end, and when it turns into a page query. Tests fill the cache with mergePage and ask through
 * the fixture, which settles the returned future on a manually driven executor. The test
 * collection records each page query it processes and resolves it on the spot, so an empty record
 * means that the cache alone decided the outcome. Its answer carries a key that the tests never
 * cache, which tells the two sources apart.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/entities/ListOperation.h"
#include "sync/entities/MapOperation.h"
#include "sync/entities/ZSItemQueryProvider.h"
#include "tests/support/ManualExecutor.h"
#include "tests/sync/entities/FakeItemProvider.h"

namespace qrx {
namespace {

using testing::ManualExecutor;
using testing::settle;

// A collection that answers each page query it is asked with the item at
// `answerKey`, without a request, and remembers the query.
template <typename OperationBase, typename K, typename QueryPage>
class SmallCollection final
    : public ZSItemQueryProvider<SmallCollection<OperationBase, K, QueryPage>, OperationBase, K, QueryPage> {
    using Base = ZSItemQueryProvider<SmallCollection, OperationBase, K, QueryPage>;

public:
    using typename Base::Action;
    // Copy of a page query's arguments and state, taken while it is processed, so tests can
    // inspect it after the query itself is finished.
    struct Query {
        ZSQueryOrder order;
        uint32_t pageSize;
        optional<K> from;
        optional<bool> inclusive;
        std::size_t waiters;
        bool reportErrors;
    };

    // The executor arrives as a weak pointer, which does not keep it alive; the fixture's shared
    // pointer does.
    SmallCollection(std::weak_ptr<AbstractExecutor> executor, K answerKey)
        : Base(std::move(executor), nullptr, {}), answerKey_(std::move(answerKey)) {}

    // Lets tests seed the cache directly. The this-> is required because the base depends on
    // template parameters, so an unqualified name would not be looked up there.
    ZSEntityCache<K>& cache() { return *this->itemCache_; }
    std::vector<Query> queries;

    int getLastEventId() const override { return 0; }
    const std::string& getObjectType() const override { return type_; }
    void onSubscriptionUpdated(ZSSubscriptionState) override {}
    void onRemoteEvent(const std::string&, nlohmann::json, bool) override {}
    void onSubscriptionError(const ZErrorInfo&) override {}

protected:
    // Finishes a page query inside the call, so there is no activity to hand back and both paths
    // return null.
    std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override {
        // The kind must be checked first: the static_cast below is unchecked and valid only for a
        // page query.
        if (action->operation->kind != OperationBase::QueryPage) return nullptr;
        auto& query = static_cast<QueryPage&>(*action->operation);
        // Recorded before resolve, so the waiter count is the one the query had while still
        // unanswered.
        queries.push_back({std::get<0>(query.arguments), std::get<1>(query.arguments), std::get<2>(query.arguments),
                           std::get<3>(query.arguments), query.waiters.size(), action->reportErrors});
        const CachedEntity answer("ES1", "from the service", "r9", 9, std::nullopt, std::nullopt);
        query.resolve(QueryPage::Result::fromValue(makeItem(answerKey_, answer)));
        return nullptr;
    }
    void processError(const ZErrorInfo&) override {}

private:
    const K answerKey_;
    // A member because getObjectType returns a reference, which must outlive the call.
    const std::string type_ = "collection";
};

using SmallList = SmallCollection<ListOperation, int64_t, list_operations::QueryPage>;
using SmallMap = SmallCollection<MapOperation, std::string, map_operations::QueryPage>;
constexpr ZSQueryOrder kAscending = ZSQueryOrder::Ascending;
constexpr ZSQueryOrder kDescending = ZSQueryOrder::Descending;

// Builds cache entries in the order given, without sorting. Each item's data is its own key as
// JSON, so a test can check that the right entry came back with its content.
template <typename K>
std::vector<typename ZSEntityCache<K>::KeyedSnapshot> page(const std::vector<K>& keys) {
    std::vector<typename ZSEntityCache<K>::KeyedSnapshot> result;
    for (const K& key : keys) {
        result.emplace_back(
            key, std::make_shared<CachedEntity>("ES1", nlohmann::json(key), "r1", 1, int64_t{900}, int64_t{100}));
    }
    return result;
}

class ZSItemQueryProviderTest : public ::testing::Test {
protected:
    // Asks for one item with a fixed page size of 25, the number the queued query is later
    // compared with, and settles the answer. An empty optional means no result arrived, which
    // differs from a result that reports failure.
    template <typename Collection>
    optional<typename Collection::Result> query(Collection& collection, ZSQueryOrder order, const ZSItemId& from,
                                                bool inclusive) {
        auto answer = order == kAscending ? collection.queryItemsAscending(from, 25, inclusive)
                                          : collection.queryItemsDescending(from, 25, inclusive);
        return settle(*executor, answer);
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
};

TEST_F(ZSItemQueryProviderTest, AnswersFromTheCacheWithoutQueueing) {
    auto list = std::make_shared<SmallList>(executor, 42);
    // Ascending 5, 6, 7 from the start, with a next token.
    list->cache().mergePage(page<int64_t>({5, 6, 7}), true, false);
    struct Case {
        ZSQueryOrder order;
        ZSItemId from;
        bool inclusive;
        int64_t expected;
    };
    // With 5, 6, 7 cached, the start gives 5, after 5 gives 6, at 6 inclusive gives 6 itself, and
    // descending before 7 gives 6.
    for (const Case& c : std::vector<Case>{{kAscending, ZSItemId(), true, 5},
                                           {kAscending, ZSItemId::forIndex(5), false, 6},
                                           {kAscending, ZSItemId::forIndex(6), true, 6},
                                           {kDescending, ZSItemId::forIndex(7), false, 6}}) {
        const auto answer = query(*list, c.order, c.from, c.inclusive);
        ASSERT_TRUE(answer && answer->success);
        EXPECT_EQ(answer->value->index, c.expected);
        EXPECT_EQ(answer->value->data, c.expected);
        EXPECT_EQ(answer->value->dateExpires, int64_t{900});
        EXPECT_EQ(answer->value->dateUpdated, int64_t{100});
    }
    // Checked after the loop because all four cases share one collection: none of them may have
    // queued a query.
    EXPECT_TRUE(list->queries.empty());
}

TEST_F(ZSItemQueryProviderTest, QueuesOnePageQueryWhereTheCacheCannotAnswer) {
    struct Case {
        const char* name;
        bool cached;  // 5, 6, 7 ascending from the start, with a next token
        ZSQueryOrder order;
        ZSItemId from;
        bool inclusive;
    };
    // The flags true, false mark 5 as the first item but leave the end open. So something may
    // follow 7, and the last key cannot be named. Cursor 3 is queued too, although 5 is the known
    // first item, because 3 itself is not cached.
    for (const Case& c :
         std::vector<Case>{{"descending from the start, nothing cached", false, kDescending, ZSItemId(), true},
                           {"after the last cached item", true, kAscending, ZSItemId::forIndex(7), false},
                           {"descending, the last key unknown", true, kDescending, ZSItemId(), true},
                           {"an uncached cursor", true, kAscending, ZSItemId::forIndex(3), true}}) {
        SCOPED_TRACE(c.name);
        // A new collection for each case, so the count of one query below belongs to that case
        // alone.
        auto list = std::make_shared<SmallList>(executor, 42);
        if (c.cached) list->cache().mergePage(page<int64_t>({5, 6, 7}), true, false);
        const auto answer = query(*list, c.order, c.from, c.inclusive);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->success) << toString(answer->error);
        EXPECT_EQ(answer->value->index, 42) << "the page query's answer is the query's";
        ASSERT_EQ(list->queries.size(), 1u);
        const auto& queued = list->queries[0];
        EXPECT_EQ(queued.order, c.order);
        EXPECT_EQ(queued.pageSize, 25u);
        // Compares optionals: for a default ZSItemId the index is unset, and it must reach the
        // query unset rather than as some number.
        EXPECT_EQ(queued.from, c.from.index);
        EXPECT_EQ(queued.inclusive, c.inclusive);
        EXPECT_EQ(queued.waiters, 1u);
        EXPECT_TRUE(queued.reportErrors);
    }
}

TEST_F(ZSItemQueryProviderTest, AKnownEndFailsAtOnce) {
    auto list = std::make_shared<SmallList>(executor, 42);
    // The same page without a next token: 7 is the last item.
    list->cache().mergePage(page<int64_t>({5, 6, 7}), false, true);
    // The second mergePage flag marked 7 as the last item, so asking for what follows it needs no
    // query and fails with status 0 and code 1402.
    const auto end = query(*list, kAscending, ZSItemId::forIndex(7), false);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->success);
    EXPECT_EQ(toString(end->error), toString(ZErrorInfo(0, 1402, "Reached last item of the list")));
    EXPECT_TRUE(list->queries.empty());
    // Ends are known only where a page proved them.
    const auto beforeFirst = query(*list, kDescending, ZSItemId::forIndex(5), false);
    // The first flag was false, so nothing proves that 5 is the first item; going below it queues
    // a query, which succeeds with 42.
    ASSERT_TRUE(beforeFirst && beforeFirst->success);
    EXPECT_EQ(list->queries.size(), 1u);
    // Cleared so that the emptiness check below covers the next request alone.
    list->queries.clear();
    // The last item starts a descending walk without a request.
    const auto last = query(*list, kDescending, ZSItemId(), true);
    ASSERT_TRUE(last && last->success);
    // Still 7 although 42 was just handed out: resolving the query does not make its answer the
    // cached last item.
    EXPECT_EQ(last->value->index, 7);
    EXPECT_TRUE(list->queries.empty());

    auto map = std::make_shared<SmallMap>(executor, "z");
    // Both ends are known here. The page lists b before a, yet a counts as the first key and b as
    // the last, so position in the page does not decide the ends.
    map->cache().mergePage(page<std::string>({"b", "a"}), true, true);
    const auto mapEnd = query(*map, kAscending, ZSItemId::forKey("b"), false);
    ASSERT_TRUE(mapEnd);
    EXPECT_EQ(toString(mapEnd->error), toString(ZErrorInfo(0, 1402, "Reached last item of the map")));
    const auto mapStart = query(*map, kDescending, ZSItemId::forKey("a"), false);
    ASSERT_TRUE(mapStart);
    // Running off the front in descending order gives the same message as running off the back:
    // "last" means last in the direction walked.
    EXPECT_EQ(mapStart->error.message, "Reached last item of the map");
    EXPECT_EQ(query(*map, kDescending, ZSItemId(), true)->value->key, "b");
    EXPECT_TRUE(map->queries.empty());
}

// Nothing is cached, so the request has to be queued. The key must arrive in the query exactly as
// given, with its space unencoded.
TEST_F(ZSItemQueryProviderTest, AMapQueryCarriesTheKey) {
    auto map = std::make_shared<SmallMap>(executor, "z");
    const auto answer = query(*map, kAscending, ZSItemId::forKey("a b"), false);
    ASSERT_TRUE(answer && answer->success);
    EXPECT_EQ(answer->value->key, "z");
    ASSERT_EQ(map->queries.size(), 1u);
    EXPECT_EQ(map->queries[0].from, std::string("a b"));
    EXPECT_EQ(map->queries[0].inclusive, false);
}

TEST_F(ZSItemQueryProviderTest, AnswersOnTheCollectionsExecutor) {
    auto list = std::make_shared<SmallList>(executor, 42);
    // A single item with both ends known makes this a cache hit, so no page query can be the cause
    // of the delay checked below.
    list->cache().mergePage(page<int64_t>({5}), true, true);
    // The continuation passes its result through unchanged; it is there so that the waiter depends
    // on a continuation having run.
    testing::ResultWaiter<SmallList::Result> hit(
        list->queryItemsAscending(ZSItemId(), 25, true).then([](SmallList::Result result) { return result; }));
    // Must be checked before runPending. Even an answer that is ready at once may not run the
    // caller's continuation inside the call.
    EXPECT_FALSE(hit.arrived()) << "continuations are posted, not run on the caller's thread";
    executor->runPending();
    EXPECT_TRUE(hit.arrived());
}

}  // namespace
}  // namespace qrx
