// Runs seeded simulations of the client against the simulated services.
//   simulate --seeds N [--from S] [--world sync|conversations|all]
//   simulate --seed S [--trace] [--world ...]
// Prints each failing seed with the first invariant it broke and the steps
// before it; the exit status is 1 when any seed failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/simulation/simulations.h"

namespace {

using qrx::testing::SimulationOutcome;

int usage() {
    std::cerr << "usage: simulate --seeds N [--from S] [--world W] | --seed S [--trace] [--world W]\n"
                 "  worlds: " << qrx::testing::simulationWorlds() << "\n";
    return 2;
}

// A failed check of a simulated service (reported through the test framework)
// breaks the run as well.
int frameworkFailures() {
    return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().total_part_count();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    uint64_t from = 1;
    uint64_t count = 0;
    bool single = false;
    bool trace = false;
    std::string world = "all";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seeds" && hasValue) {
            count = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--from" && hasValue) {
            from = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && hasValue) {
            from = std::strtoull(argv[++i], nullptr, 10);
            count = 1;
            single = true;
        } else if (arg == "--world" && hasValue) {
            world = argv[++i];
        } else if (arg == "--trace") {
            trace = true;
        } else {
            return usage();
        }
    }
    const auto simulate = qrx::testing::simulationOf(world);
    if (count == 0 || !simulate) return usage();

    // The client's own logging is not the simulation's trace.
    qrx::testing::ScopedLogger quiet{6};
    const auto start = std::chrono::steady_clock::now();
    uint64_t failed = 0;
    for (uint64_t seed = from; seed < from + count; ++seed) {
        const int failuresBefore = frameworkFailures();
        SimulationOutcome outcome = simulate(seed);
        if (outcome.passed() && frameworkFailures() != failuresBefore) {
            outcome.broken = "a simulated service's check failed (see above)";
        }
        if (trace) {
            for (const std::string& step : outcome.trace) std::cout << step << "\n";
        }
        if (outcome.passed()) continue;
        ++failed;
        std::cout << "seed " << seed << ": " << outcome.broken << "\n";
        if (!trace) {
            const std::size_t shown = 25;
            const std::size_t first = outcome.trace.size() > shown ? outcome.trace.size() - shown : 0;
            for (std::size_t i = first; i < outcome.trace.size(); ++i) std::cout << "    " << outcome.trace[i] << "\n";
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!single) {
        std::cout << count << " seeds from " << from << " (" << world << "): " << failed << " failed, "
                  << static_cast<int>(count / (seconds > 0 ? seconds : 1)) << " runs per second\n";
    }
    return failed == 0 ? 0 : 1;
}
