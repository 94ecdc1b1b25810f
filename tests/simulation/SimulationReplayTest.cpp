#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/simulation/simulations.h"

namespace qrx::testing {
namespace {

struct Replayed {
    std::string world;
    std::vector<uint64_t> seeds;
};

// The conversations seeds are ones whose order of ready work once followed
// where in memory the client's strands were made.
const Replayed kReplayed[] = {
    {"sync", {3, 7, 10, 11, 42}},
    {"conversations", {54, 55, 137, 145, 212, 220, 282, 307, 326, 368, 377, 398, 439, 488, 499}},
};

// A run is a function of its seed alone: the same steps, in the same order, at
// the same times, whatever ran before it in the process.
TEST(SimulationReplayTest, ASeedReplaysToTheSameTrace) {
    for (const Replayed& replayed : kReplayed) {
        SCOPED_TRACE(replayed.world);
        const Simulation simulate = simulationOf(replayed.world);
        ASSERT_TRUE(simulate);
        for (uint64_t seed : replayed.seeds) {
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
}

TEST(SimulationReplayTest, DifferentSeedsDrawDifferentRuns) {
    for (const Replayed& replayed : kReplayed) {
        SCOPED_TRACE(replayed.world);
        const Simulation simulate = simulationOf(replayed.world);
        EXPECT_NE(simulate(1).trace, simulate(2).trace);
    }
}

}  // namespace
}  // namespace qrx::testing
