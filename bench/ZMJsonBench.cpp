// Cost of ZMJson::update and ZMJson::diff when an array of numbers is emptied:
// every element turns into a removal, which the update does not even report.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "foundation/ZMJson.h"

namespace {

struct Ignore : qrx::IZMJsonDiffObserver {
    void onJsonDiff(const std::string&) override { ++calls; }
    int64_t calls = 0;
};

// An object with one array under "l": size 3 gives {"l":[0,1,2]}, and size 0 gives {"l":[]}, the
// text the steps shrink to.
std::string arrayOf(int64_t size) {
    nlohmann::json list = nlohmann::json::array();
    for (int64_t i = 0; i < size; ++i) list.push_back(i);
    return nlohmann::json{{"l", std::move(list)}}.dump();
}

template <typename Step>
void shrink(benchmark::State& state, Step step) {
    const std::string full = arrayOf(state.range(0));
    const std::string empty = arrayOf(0);
    qrx::ZMJson value;
    for (auto _ : state) {
        state.PauseTiming();
        // An update leaves the value changed, so the full array is parsed again before each step,
        // with the clock stopped to keep the parsing out of the result.
        value.parse(full);
        state.ResumeTiming();
        step(value, empty);
    }
    // Counts array elements, not steps: with an argument of 1,000 each iteration adds 1,000 items,
    // which makes the rates of the three sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UpdateEmptiesAnArray(benchmark::State& state) {
    Ignore observer;
    shrink(state, [&](qrx::ZMJson& value, const std::string& next) { value.update(observer, next); });
    benchmark::DoNotOptimize(observer.calls);
}

void BM_DiffEmptiesAnArray(benchmark::State& state) {
    shrink(state, [](qrx::ZMJson& value, const std::string& next) { benchmark::DoNotOptimize(value.diff(next)); });
}

BENCHMARK(BM_UpdateEmptiesAnArray)->Arg(1000)->Arg(10000)->Arg(125000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffEmptiesAnArray)->Arg(1000)->Arg(10000)->Arg(125000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
