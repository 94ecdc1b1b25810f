#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// A timestamp member ("date_expires", "date_updated") in seconds since the
// epoch: empty when the JSON is not an object, lacks the key, holds null or a
// text that is no ISO-8601 UTC time. A value of another type raises the JSON
// library's type error.
optional<int64_t> getJsonTimestamp(const nlohmann::json& json, const std::string& key);

}  // namespace qrx
