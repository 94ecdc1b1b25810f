#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tests/simulation/SimulationRun.h"

namespace qrx::testing {

using Simulation = std::function<SimulationOutcome(uint64_t seed)>;

// The world by name ("all" runs each world on the seed in turn, the first broken
// one answering); empty for an unknown name.
Simulation simulationOf(const std::string& world);
// The names, for the usage text.
std::string simulationWorlds();

}  // namespace qrx::testing
