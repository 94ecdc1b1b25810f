// A log statement below the logger's level, beside its limit: a branch on an
// atomic level, which is all that a disabled statement has to do.
#include <atomic>
#include <functional>

#include <benchmark/benchmark.h>

#include "bench/sideBySide.h"
#include "foundation/Logger.h"
#include "foundation/ZLLogLine.h"
#include "foundation/ZLLoggable.h"

namespace {

using qrx::LogLevel;
using qrx::bench::part;
using qrx::bench::sideBySide;

constexpr int kBatch = 4096;

std::atomic<int> gLevel{static_cast<int>(LogLevel::Info)};

// The limit: what `if (level enabled) { ... }` costs when it is not.
auto branchOnLevel() {
    return [value = 0]() mutable {
        if (gLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Debug)) ++value;
        benchmark::DoNotOptimize(value);
    };
}

class Object : public qrx::ZLLoggable {
public:
    Object() : ZLLoggable(qrx::logmodule::kZelkor, "ThreadedExecutor.Impl") {}
};

// A statement of the form the library writes most: a level below the logger's.
void BM_DisabledStatement(benchmark::State& state) {
    qrx::installLogger();
    qrx::setLogLevel(LogLevel::Info);
    int value = 42;
    sideBySide(
        state, kBatch,
        [&] {
            qrx::ZLLogLine(qrx::logmodule::kZelkor, "ThreadedExecutor.Impl", LogLevel::Debug, "12")
                << "value " << value;
            benchmark::DoNotOptimize(value);
        },
        {}, part("branch", branchOnLevel()));
    qrx::dropLoggers();
}
BENCHMARK(BM_DisabledStatement)->UseManualTime();

// The same through a loggable object's log(), as objects write their lines.
void BM_DisabledLoggableStatement(benchmark::State& state) {
    qrx::installLogger();
    qrx::setLogLevel(LogLevel::Info);
    const Object object;
    int value = 42;
    sideBySide(
        state, kBatch,
        [&] {
            object.log(LogLevel::Trace) << "value " << value;
            benchmark::DoNotOptimize(value);
        },
        {}, part("branch", branchOnLevel()));
    qrx::dropLoggers();
}
BENCHMARK(BM_DisabledLoggableStatement)->UseManualTime();

// Before the library is loaded (and after unload) there is no logger at all.
void BM_NoLoggerStatement(benchmark::State& state) {
    int value = 42;
    sideBySide(
        state, kBatch,
        [&] {
            qrx::ZLLogLine(qrx::logmodule::kZelkor, "ThreadedExecutor.Impl", LogLevel::Critical, "12") << "x";
            benchmark::DoNotOptimize(value);
        },
        {}, part("branch", branchOnLevel()));
}
BENCHMARK(BM_NoLoggerStatement)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
