/*
 * Looks simulations up by name in one table, which the single lookup, the combined run and the
 * list of names share, so a new row reaches all three. The name "all" is no row and is handled
 * apart.
 */
#include "tests/simulation/simulations.h"

#include <utility>
#include <vector>

#include "tests/simulation/ConversationsSimulation.h"
#include "tests/simulation/SyncSimulation.h"

namespace qrx::testing {
namespace {

const std::vector<std::pair<std::string, Simulation>>& worlds() {
    static const std::vector<std::pair<std::string, Simulation>> all = {
        {"sync", simulateSync},
        {"conversations", simulateConversations},
    };
    return all;
}

}  // namespace

Simulation simulationOf(const std::string& world) {
    if (world == "all") {
        return [](uint64_t seed) {
            // When each world passes, the caller gets the last one's outcome, with that world's
            // trace only.
            SimulationOutcome last;
            for (const auto& each : worlds()) {
                last = each.second(seed);
                if (!last.passed()) {
                    // The prefix tells which world broke.
                    last.broken = each.first + ": " + last.broken;
                    return last;
                }
            }
            return last;
        };
    }
    for (const auto& each : worlds()) {
        if (each.first == world) return each.second;
    }
    return {};
}

std::string simulationWorlds() {
    std::string names = "all";
    for (const auto& each : worlds()) names += ", " + each.first;
    return names;
}

}  // namespace qrx::testing
