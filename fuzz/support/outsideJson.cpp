#include "fuzz/support/outsideJson.h"

#include "foundation/jsonInput.h"
#include "fuzz/support/properties.h"

namespace qrx::fuzz {

std::optional<nlohmann::json> parseOutsideJson(std::string_view text) {
    try {
        return parseJsonInput(text);
    } catch (const nlohmann::json::parse_error&) {
        return std::nullopt;
    } catch (const nlohmann::json::out_of_range&) {
        requireWhenStrict(false, "parseJsonInput refuses a text with parse_error alone");
        return std::nullopt;
    }
}

}  // namespace qrx::fuzz
