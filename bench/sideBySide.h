#pragma once

// A figure and its limit timed in the same benchmark, batch against batch, so
// that both see the same machine at the same moment (the machine is shared):
// the reported time is that of the figure's batch; the counters are, per
// operation, the figure's time, the limit's parts and their sum, and the ratio
// of the figure to that sum.
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

namespace qrx::bench {

using Clock = std::chrono::steady_clock;

// One part of a limit: a name for its counter and one operation.
template <typename Operation>
struct Part {
    const char* name;
    Operation run;
};

template <typename Operation>
Part<Operation> part(const char* name, Operation run) {
    return {name, std::move(run)};
}

template <typename Operation>
double timeBatch(int batch, Operation& operation) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) operation();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Register with UseManualTime(). Each iteration runs `batch` figures and
// `batch` of each part, alternating whether the figure goes first or last;
// `between` runs untimed after each batch (to drain a queue, say).
template <typename Figure, typename... Operations>
void sideBySide(benchmark::State& state, int batch, Figure figure, const std::function<void()>& between,
                Part<Operations>... limit) {
    constexpr size_t kParts = sizeof...(Operations);
    std::array<double, kParts> partSeconds{};
    double figureSeconds = 0.0;
    bool figureFirst = true;
    const auto settle = [&] {
        if (between) between();
    };
    for (auto _ : state) {
        double seconds = 0.0;
        if (figureFirst) {
            seconds = timeBatch(batch, figure);
            settle();
        }
        size_t i = 0;
        ((partSeconds[i++] += timeBatch(batch, limit.run), settle()), ...);
        if (!figureFirst) {
            seconds = timeBatch(batch, figure);
            settle();
        }
        figureFirst = !figureFirst;
        figureSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double operations = static_cast<double>(state.iterations()) * batch;
    const std::array<const char*, kParts> names{limit.name...};
    double limitSeconds = 0.0;
    for (size_t i = 0; i < kParts; ++i) {
        limitSeconds += partSeconds[i];
        if (kParts > 1) state.counters[std::string(names[i]) + "_ns"] = partSeconds[i] / operations * 1e9;
    }
    state.counters["figure_ns"] = figureSeconds / operations * 1e9;
    state.counters["limit_ns"] = limitSeconds / operations * 1e9;
    state.counters["x_limit"] = limitSeconds > 0 ? figureSeconds / limitSeconds : 0.0;
}

}  // namespace qrx::bench
