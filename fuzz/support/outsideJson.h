#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace qrx::fuzz {

// The parse of an outside JSON text as every reader makes it (parseJsonInput),
// or nothing when the text is refused. parseJsonInput promises parse_error for
// every refused text, so that readers keep a single catch: any other exception
// escapes and ends the run.
std::optional<nlohmann::json> parseOutsideJson(std::string_view text);

}  // namespace qrx::fuzz
