#pragma once

#include <cstdint>
#include <string>

namespace qrx {

// Whole seconds of an ISO-8601 duration text such as "P1DT2H3M4.5S" (a year
// counts 365.25 days, a month 30 days; fractions of a second are dropped).
// 0 for a text it cannot read or a total beyond the range of the result; never throws.
int32_t getSeconds(const std::string& duration);

}  // namespace qrx
