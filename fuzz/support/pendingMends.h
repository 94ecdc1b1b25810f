#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

// Inputs that reach faults of today's readers that are being mended: JSON
// nested deeper than the depth bound (recursive walks over such a value, a
// copy for one, overflow the stack) and floating numbers beyond the 32-bit
// range (their conversion to an integer is undefined). Outside a strict run the
// targets pass such inputs over, so that the bounded CI run stays green; each
// use goes once its reader is mended.
namespace qrx::fuzz {

// Deeper than kMaxJsonDepth (foundation/jsonInput.h).
bool nestsTooDeep(std::string_view text);

// A floating number anywhere in the value that truncates to no 32-bit integer.
bool holdsUnconvertibleNumber(const nlohmann::json& value);

// In a run that is not strict: the text nests too deep, or parses to a value
// that holds an unconvertible number. Text that does not parse is kept.
bool passOver(std::string_view jsonText);

}  // namespace qrx::fuzz
