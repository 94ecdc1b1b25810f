#pragma once

#include <memory>

#include "tests/simulation/SimulationRun.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/tessel/TesselFaults.h"

namespace qrx::testing {

// The Tessel service of a run: on its clock, answering from its state, a
// request it refuses breaking the run.
std::shared_ptr<FakeTesselService> makeTesselService(SimulationRun& run);

// One request's fate as the seed draws it, noted in the run's trace: a late
// reply, a reply lost after the change was applied, a lost request, 500 or 503
// after the change was applied, 429 with Retry-After, or the transport
// breaking during the reply.
TesselScripted drawRequestFault(SimulationRun& run);

// The next Tessel request's fate, or for a while the Tessel service's pushes'
// (events or confirmations duplicated, or held and let go in order or last
// first, confirmations dropped), or the transport down and up again.
void drawTesselFault(SimulationRun& run, FakeTesselService& service);

}  // namespace qrx::testing
