#include "commands/jsonValues.h"

#include "foundation/constants.h"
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

void putEditedAttributes(nlohmann::json& body, const optional<std::string>& attributes) {
    if (attributes) body.emplace("attributes", attributes->empty() ? messaging::kEmptyJsonObject : *attributes);
}

}  // namespace qrx
