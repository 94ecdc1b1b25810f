/*
 * Wraps parseJsonInput so that a refused text gives an empty optional, while a parsed JSON null
 * remains a value.
 */
#include "fuzz/support/outsideJson.h"

#include "foundation/jsonInput.h"

namespace qrx::fuzz {

std::optional<nlohmann::json> parseOutsideJson(std::string_view text) {
    try {
        return parseJsonInput(text);
    } catch (const nlohmann::json::parse_error&) {
        return std::nullopt;
    }
}

}  // namespace qrx::fuzz
