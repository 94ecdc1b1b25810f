// The data wrappers' own work. A document change: ZMJson::update (the diff
// that gives the changed paths, with the new text parsed) of a document of
// 1, 16 and 256 KB in which one value changes, beside parsing the new text
// alone. A list query of 2,500 of 3,000 items: queryLast, whose descending
// pages are each put in front of the items gathered, beside queryAfter, whose
// pages are appended (near 1: the prepending is not quadratic), in pages of
// 1000 and of 100. Everything runs on one manual executor on the benchmark's
// thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/sideBySide.h"
#include "foundation/ZMJson.h"
#include "foundation/constants.h"
#include "messaging/data/ZMDataList.h"
#include "tests/messaging/data/FakeSyncObjects.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/ManualExecutor.h"

namespace {

struct Paths final : qrx::IZMJsonDiffObserver {
    void onJsonDiff(const std::string&) override { ++told; }
    int64_t told = 0;
};

// A conversation document of about `kilobytes` KB: attributes of 100-byte
// texts, and a lastMessage whose index is the value that changes.
std::string documentText(int64_t kilobytes, int64_t index) {
    nlohmann::json attributes = nlohmann::json::object();
    const std::string filler(100, 'x');
    for (int64_t i = 0; i < kilobytes * 1024 / 112; ++i) attributes["a" + std::to_string(i)] = filler;
    return nlohmann::json{{"friendlyName", "bench"},
                          {"attributes", std::move(attributes)},
                          {"lastMessage", {{"index", index}, {"timestamp", "2026-01-01T00:00:00.000Z"}}}}
        .dump();
}

void BM_DocumentChange(benchmark::State& state) {
    const std::vector<std::string> texts = {documentText(state.range(0), 1), documentText(state.range(0), 2)};
    qrx::ZMJson value(texts[0]);
    Paths paths;
    std::size_t next = 1;
    qrx::bench::sideBySide(
        state, 20,
        [&] {
            value.update(paths, texts[next]);
            next ^= 1;
        },
        nullptr, qrx::bench::part("parse", [&] { benchmark::DoNotOptimize(qrx::ZMJson::parseText(texts[next])); }));
    state.counters["paths"] = static_cast<double>(paths.told);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 20 * static_cast<int64_t>(texts[0].size()));
}
BENCHMARK(BM_DocumentChange)->Arg(1)->Arg(16)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

class Done final : public qrx::IZMDataListObserver {
public:
    void onQueryDone(const ListPtr&, const std::vector<int64_t>& indexes, int) override { reported += indexes.size(); }
    std::size_t reported = 0;
};

void BM_QueryLastAgainstAfter(benchmark::State& state) {
    auto executor = std::make_shared<qrx::testing::ManualExecutor>();
    auto configuration = std::make_shared<qrx::testing::FakeConfiguration>();
    configuration->set(qrx::config_keys::kTesselMaxPageSize, std::to_string(state.range(0)));
    std::vector<std::shared_ptr<const qrx::tessel::ListItem>> items;
    for (int64_t i = 0; i < 3000; ++i) {
        items.push_back(
            std::make_shared<const qrx::tessel::ListItem>(i, nlohmann::json{{"n", i}}, std::nullopt, std::nullopt));
    }
    auto fake = std::make_shared<qrx::testing::FakeList>(executor, "ES1", items);
    auto observer = std::make_shared<Done>();
    auto list = std::make_shared<qrx::ZMDataList>("messages", std::weak_ptr<qrx::IZSClient>(), executor, configuration,
                                                  observer);
    list->onOpened(fake);
    executor->runPending();
    qrx::bench::sideBySide(
        state, 5,
        [&] {
            list->queryLast(2500, 1);
            executor->runPending();
        },
        nullptr, qrx::bench::part("after", [&] {
            list->queryAfter(0, 2500, 2);
            executor->runPending();
        }));
    if (observer->reported != static_cast<std::size_t>(state.iterations()) * 10 * 2500) {
        state.SkipWithError("a query reported the wrong number of items");
    }
    executor->stop();
}
BENCHMARK(BM_QueryLastAgainstAfter)->Arg(1000)->Arg(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
