#include "commands/jsonValues.h"

#include "foundation/jsonInput.h"

namespace qrx {

optional<int32_t> getOptionalJsonInt(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) return {};
    const auto member = value.find(key);
    if (member == value.end() || !member->is_number_integer()) return {};
    try {
        return jsonInteger<int32_t>(*member);
    } catch (const nlohmann::json::out_of_range&) {
        // Out of range is as absent as mistyped: a wrapped count would be believed.
        return {};
    }
}

}  // namespace qrx
