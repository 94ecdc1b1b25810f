#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// Seconds since 1970-01-01T00:00:00Z of an ISO-8601 UTC text "YYYY-MM-DDTHH:MM:SSZ",
// optionally with three characters of fraction after a "." (dropped, never
// rounded). 64-bit, so that dates after 2038 hold where time_t has 32 bits.
// Any other text is logged as a warning and gives an empty result; never throws.
optional<int64_t> ParseTimestamp(const std::string& text);

// Nanoseconds of the steady clock: for instants compared with one another, never dates.
int64_t steadyClockNanoseconds();

}  // namespace qrx
