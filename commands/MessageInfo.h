#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace qrx {

// The result of the message commands: the index the service gave the message.
struct MessageInfo {
    // Raises the JSON library's error when "index" is missing, not a number
    // (or boolean), or outside the 64-bit range.
    explicit MessageInfo(const nlohmann::json& object);

    int64_t index;
};

}  // namespace qrx
