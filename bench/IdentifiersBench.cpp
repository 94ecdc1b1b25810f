// A request identifier, beside its limit: a new string of an id's 34
// characters, which every id costs however its bits are drawn.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/sideBySide.h"
#include "foundation/identifiers.h"

namespace {

using qrx::bench::part;
using qrx::bench::sideBySide;

constexpr int kBatch = 1024;

// The id's 34 characters copied into a new string: what returning any id costs.
auto copyOfAnId() {
    return [] {
        static const std::string kPrepared = "RQ0123456789abcdef4123a56789abcdef";
        std::string id = kPrepared;
        benchmark::DoNotOptimize(id);
    };
}

void BM_RequestId(benchmark::State& state) {
    sideBySide(
        state, kBatch, [] { benchmark::DoNotOptimize(qrx::generateRequestId()); }, {},
        part("copy", copyOfAnId()));
}
BENCHMARK(BM_RequestId)->UseManualTime();

// The same ids made by 16 threads at once (a pool's workers sending requests).
void BM_RequestIdOnThreads(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qrx::generateRequestId());
}
BENCHMARK(BM_RequestIdOnThreads)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
