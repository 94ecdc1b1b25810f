#include "commands/jsonValues.h"

#include <stdexcept>

namespace qrx {

int32_t jsonToInt32(const nlohmann::json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!(number > -2147483649.0 && number < 2147483648.0)) {
            throw std::out_of_range("number out of the 32-bit integer range");
        }
        return static_cast<int32_t>(number);
    }
    return value.get<int32_t>();
}

optional<int32_t> getOptionalJsonInt(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) return {};
    const auto member = value.find(key);
    if (member == value.end() || !member->is_number_integer()) return {};
    return member->get<int32_t>();
}

}  // namespace qrx
