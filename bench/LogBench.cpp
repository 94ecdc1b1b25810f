// Cost of a log statement that is below the logger's level, beside a plain
// branch on an atomic level (the least a disabled statement can cost).
#include <atomic>

#include <benchmark/benchmark.h>

#include "foundation/Logger.h"
#include "foundation/ZLLogLine.h"

namespace {

std::atomic<int> gLevel{static_cast<int>(qrx::LogLevel::Off)};

void BM_PlainBranch(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) {
        if (gLevel.load(std::memory_order_relaxed) <= static_cast<int>(qrx::LogLevel::Debug)) ++value;
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PlainBranch);

void BM_DisabledStatement(benchmark::State& state) {
    qrx::installLogger();
    qrx::setLogLevel(qrx::LogLevel::Info);
    int value = 42;
    for (auto _ : state) {
        qrx::ZLLogLine(qrx::logmodule::kZelkor, "ThreadedExecutor.Impl", qrx::LogLevel::Debug, "12")
            << "value " << value;
        benchmark::ClobberMemory();
    }
    qrx::dropLoggers();
}
BENCHMARK(BM_DisabledStatement);

void BM_NoLoggerStatement(benchmark::State& state) {
    for (auto _ : state) {
        qrx::ZLLogLine(qrx::logmodule::kZelkor, "ThreadedExecutor.Impl", qrx::LogLevel::Critical, "12") << "x";
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NoLoggerStatement);

}  // namespace

BENCHMARK_MAIN();
