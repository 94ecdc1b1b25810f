#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// Present exactly when the value is an object whose member at the key is an
// integer number (signed or unsigned) within the int range.
optional<int32_t> getOptionalJsonInt(const nlohmann::json& value, const std::string& key);

// Adds set attributes to an edit command's body as "attributes"; cleared
// (empty) attributes are sent as an empty object.
void putEditedAttributes(nlohmann::json& body, const optional<std::string>& attributes);

}  // namespace qrx
