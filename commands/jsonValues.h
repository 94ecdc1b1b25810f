#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// A JSON number or boolean as a 32-bit int (a floating value truncated toward
// zero). Raises the JSON library's type error for any other type, and
// std::out_of_range for a floating value outside the int range, which has no
// defined conversion.
int32_t jsonToInt32(const nlohmann::json& value);

// Present exactly when the value is an object whose member at the key is an
// integer number (signed or unsigned).
optional<int32_t> getOptionalJsonInt(const nlohmann::json& value, const std::string& key);

}  // namespace qrx
