// Cost of a collection's item cache and of the views over it. Walks of 10,000
// cached items through the iterator and through the paginator (pages of 100),
// both answered from the cache by the collection's own one-item query, beside
// iterating the cache's map directly; a page of 1,000 items merged into a
// cache of 100,000 beside inserting the same into a plain std::map; a step
// across 10,000 tombstones beside one across none; and the memory one
// tombstone keeps.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/QueueExecutor.h"
#include "bench/countedAllocations.h"
#include "bench/sideBySide.h"
#include "foundation/AbstractExecutor.h"
#include "sync/entities/ListOperation.h"
#include "sync/entities/ZSEntityCache.h"
#include "sync/entities/ZSItemQueryProvider.h"
#include "sync/entities/ZSIterator.h"
#include "sync/entities/ZSPaginator.h"


namespace {

using qrx::CachedEntity;
using qrx::ZSItemId;
using qrx::ZSQueryOrder;
using qrx::bench::CountingWindow;
using qrx::bench::part;
using qrx::bench::QueueExecutor;
using qrx::bench::sideBySide;

using Cache = qrx::ZSEntityCache<int64_t>;
using Item = std::shared_ptr<const qrx::tessel::ListItem>;

constexpr int64_t kWalkItems = 10000;
constexpr unsigned kPageSize = 100;

std::shared_ptr<CachedEntity> snapshot(int64_t index) {
    return std::make_shared<CachedEntity>("ES1", nlohmann::json{{"n", index}}, "r1", 1, std::nullopt, std::nullopt);
}

// Items first..last, linked as one page each of `pageSize`, the collection's
// ends known when the range holds them.
void fill(Cache& cache, int64_t first, int64_t last, bool ends, std::size_t pageSize = 1000) {
    std::vector<Cache::KeyedSnapshot> page;
    for (int64_t index = first; index <= last; ++index) {
        page.emplace_back(index, snapshot(index));
        if (page.size() == pageSize || index == last) {
            cache.mergePage(page, ends && page.front().first == first, ends && index == last);
            // The next page overlaps this one's last item, so the pages link up.
            page.clear();
            if (index != last) page.emplace_back(index, snapshot(index));
        }
    }
}

// Reaches the cache's own map: a walk's limit, and a way to take merged items
// out again between batches.
class OpenCache : public Cache {
public:
    const Items& items() const { return items_; }
    void forget(const std::vector<KeyedSnapshot>& page) {
        for (const KeyedSnapshot& item : page) items_.erase(item.first);
    }
};

// A list whose items are all cached: its queries never reach the queue.
class CachedList final
    : public qrx::ZSItemQueryProvider<CachedList, qrx::ListOperation, int64_t, qrx::list_operations::QueryPage> {
public:
    explicit CachedList(const std::shared_ptr<QueueExecutor>& executor) : ZSItemQueryProvider(executor, nullptr, {}) {
        fill(*itemCache_, 0, kWalkItems - 1, true);
    }

    int getLastEventId() const override { return 0; }
    const std::string& getObjectType() const override { return type_; }
    void onSubscriptionUpdated(qrx::ZSSubscriptionState) override {}
    void onRemoteEvent(const std::string&, nlohmann::json, bool) override {}
    void onSubscriptionError(const qrx::ZErrorInfo&) override {}

protected:
    std::shared_ptr<qrx::ZSCoreDataActivity> processAction(const std::shared_ptr<Action>&) override { return nullptr; }
    void processError(const qrx::ZErrorInfo&) override {}

private:
    const std::string type_ = "list";
};

// The limit of a walk: every live entry of the map, its data read.
int64_t walkMap(const OpenCache& cache) {
    int64_t items = 0;
    for (const auto& entry : cache.items()) {
        if (entry.second.snapshot->removed) continue;
        benchmark::DoNotOptimize(entry.second.snapshot->data);
        ++items;
    }
    return items;
}

void itemsPerSecond(benchmark::State& state) {
    state.counters["items_per_s"] = 1e9 / (state.counters["figure_ns"] / kWalkItems);
    state.counters["map_items_per_s"] = 1e9 / (state.counters["limit_ns"] / kWalkItems);
}

// One walk of every item per operation.
void BM_IteratorWalk(benchmark::State& state) {
    auto executor = std::make_shared<QueueExecutor>();
    auto list = std::make_shared<CachedList>(executor);
    OpenCache direct;
    fill(direct, 0, kWalkItems - 1, true);
    using Iterator = qrx::ZSIterator<Item>;
    sideBySide(
        state, 1,
        [&] {
            int64_t items = 0;
            auto step = Iterator::createAsyncInternal(ZSQueryOrder::Ascending, kPageSize, ZSItemId(), true, list);
            for (;;) {
                executor->drain();
                const auto outcome = step.get();
                if (!outcome.success) break;
                benchmark::DoNotOptimize(outcome.value->current()->data);
                ++items;
                step = outcome.value->next();
            }
            if (items != kWalkItems) state.SkipWithError("the walk missed items");
        },
        {}, part("map", [&] { benchmark::DoNotOptimize(walkMap(direct)); }));
    itemsPerSecond(state);
}
BENCHMARK(BM_IteratorWalk)->UseManualTime();

void BM_PaginatorWalk(benchmark::State& state) {
    auto executor = std::make_shared<QueueExecutor>();
    auto list = std::make_shared<CachedList>(executor);
    OpenCache direct;
    fill(direct, 0, kWalkItems - 1, true);
    using Paginator = qrx::ZSPaginator<Item>;
    sideBySide(
        state, 1,
        [&] {
            int64_t items = 0;
            auto next = Paginator::create(executor, ZSQueryOrder::Ascending, ZSQueryOrder::Ascending, ZSItemId(),
                                          kPageSize, list, true);
            for (;;) {
                executor->drain();
                const auto outcome = next.get();
                if (!outcome.success) break;
                for (const Item& item : outcome.value->getItems()) {
                    benchmark::DoNotOptimize(item->data);
                    ++items;
                }
                if (!outcome.value->hasNextPage()) break;
                next = outcome.value->requestNextPage();
            }
            if (items != kWalkItems) state.SkipWithError("the walk missed items");
        },
        {}, part("map", [&] { benchmark::DoNotOptimize(walkMap(direct)); }));
    itemsPerSecond(state);
}
BENCHMARK(BM_PaginatorWalk)->UseManualTime();

// 1,000 items new to a cache of 100,000, landing between its items as a page
// read into a gap does; taken out again after each batch.
void BM_MergePage(benchmark::State& state) {
    constexpr int64_t kHeld = 100000;
    constexpr int64_t kPage = 1000;
    constexpr int64_t kGap = kHeld / 2;
    OpenCache cache;
    fill(cache, 0, kGap - 1, true);
    fill(cache, kGap + kPage, kHeld + kPage - 1, false);
    std::map<int64_t, std::shared_ptr<CachedEntity>> plain;
    for (const auto& entry : cache.items()) plain.emplace(entry.first, entry.second.snapshot);
    std::vector<Cache::KeyedSnapshot> page;
    for (int64_t index = kGap; index < kGap + kPage; ++index) page.emplace_back(index, snapshot(index));
    sideBySide(
        state, 1, [&] { cache.mergePage(page, false, false); },
        [&] {
            cache.forget(page);
            for (const auto& item : page) plain.erase(item.first);
        },
        part("std_map", [&] {
            for (const auto& item : page) plain.emplace(item.first, item.second);
        }));
    state.counters["items"] = static_cast<double>(kPage);
}
BENCHMARK(BM_MergePage)->UseManualTime();

// One step from a live item to the next, across 10,000 removed items between
// them, beside the same step with nothing between.
void BM_StepAcrossTombstones(benchmark::State& state) {
    constexpr int64_t kRemoved = 10000;
    Cache across;
    fill(across, 0, kRemoved + 1, true);
    for (int64_t index = 1; index <= kRemoved; ++index) across.markItemRemoved(index, 2);
    Cache adjacent;
    fill(adjacent, 0, 1, true);
    sideBySide(
        state, 16, [&] { benchmark::DoNotOptimize(across.nextItem(0, ZSQueryOrder::Ascending)); }, {},
        part("no_tombstones", [&] { benchmark::DoNotOptimize(adjacent.nextItem(0, ZSQueryOrder::Ascending)); }));
    state.counters["tombstones"] = static_cast<double>(kRemoved);
}
BENCHMARK(BM_StepAcrossTombstones)->UseManualTime();

// What the cache keeps for one removed item it never held (its entry and
// the tombstone), beside one cached item with small data ({"n": index}).
void BM_TombstoneBytes(benchmark::State& state) {
    constexpr int64_t kCount = 10000;
    double tombstoneBytes = 0;
    double itemBytes = 0;
    for (auto _ : state) {
        // The window closes before the cache is destroyed.
        {
            Cache cache;
            CountingWindow window;
            for (int64_t index = 0; index < kCount; ++index) cache.markItemRemoved(index, 1);
            tombstoneBytes = static_cast<double>(window.inUse()) / kCount;
        }
        {
            Cache cache;
            CountingWindow window;
            for (int64_t index = 0; index < kCount; ++index) cache.storeItem(index, snapshot(index), false);
            itemBytes = static_cast<double>(window.inUse()) / kCount;
        }
    }
    state.counters["tombstone_bytes"] = tombstoneBytes;
    state.counters["item_bytes"] = itemBytes;
}
BENCHMARK(BM_TombstoneBytes)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
