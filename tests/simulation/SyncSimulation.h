#pragma once

#include <cstdint>

#include "tests/simulation/SimulationRun.h"

namespace qrx::testing {

// A document, a list and a map, opened by the sync client over the persistent
// test transport and written by it and by a second writer, while the simulated
// Tessel service delays, loses and refuses requests, fails after applying
// them, asks the client to back off, duplicates, holds and reorders its events
// and confirmations and goes down and up, all as the seed draws. Then the
// faults stop, time passes every deadline, and the client's view must be the
// service's.
SimulationOutcome simulateSync(uint64_t seed);

}  // namespace qrx::testing
