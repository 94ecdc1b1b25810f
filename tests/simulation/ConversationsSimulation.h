#pragma once

#include <cstdint>

#include "tests/simulation/SimulationRun.h"

namespace qrx::testing {

// The messaging client with its real collections, over the persistent test
// transport, against the simulated messaging and Tessel services, with two or
// three users: this client creates, joins, renames, leaves conversations, sets
// their attributes and read positions, sends and removes messages, while the
// others write too, the services delay, lose, refuse and fail requests, the
// pushes are duplicated, held and dropped, the transport goes down and up and
// the token is refused until a new one is given, all as the seed draws. Then
// the faults stop, time passes every deadline, and the client's conversations,
// with the participants and messages of every joined one, must be the service's.
SimulationOutcome simulateConversations(uint64_t seed);

}  // namespace qrx::testing
