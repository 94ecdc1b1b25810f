#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// Present exactly when the value is an object whose member at the key is an
// integer number (signed or unsigned) within the int range.
optional<int32_t> getOptionalJsonInt(const nlohmann::json& value, const std::string& key);

}  // namespace qrx
