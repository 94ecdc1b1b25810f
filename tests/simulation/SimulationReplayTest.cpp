#include <gtest/gtest.h>

#include "tests/simulation/simulations.h"

namespace qrx::testing {
namespace {

// A run is a function of its seed alone: the same steps, in the same order, at
// the same times, whatever ran before it in the process.
TEST(SimulationReplayTest, ASeedReplaysToTheSameTrace) {
    // The conversations world does not replay yet: the order in which its
    // conversations report their first synchronisation varies outside the seed.
    const Simulation simulate = simulationOf("sync");
    ASSERT_TRUE(simulate);
    for (uint64_t seed : {3u, 7u, 10u, 11u, 42u}) {
        SCOPED_TRACE(seed);
        const SimulationOutcome first = simulate(seed);
        simulate(seed + 1);
        const SimulationOutcome second = simulate(seed);
        EXPECT_GT(first.trace.size(), 10u);
        EXPECT_EQ(first.trace, second.trace);
        EXPECT_EQ(first.schedule, second.schedule);
        EXPECT_EQ(first.broken, second.broken);
    }
}

TEST(SimulationReplayTest, DifferentSeedsDrawDifferentRuns) {
    const Simulation simulate = simulationOf("sync");
    EXPECT_NE(simulate(1).trace, simulate(2).trace);
}

}  // namespace
}  // namespace qrx::testing
