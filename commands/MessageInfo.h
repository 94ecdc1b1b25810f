#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace qrx {

// The result of the message commands: the index the service gave the message.
struct MessageInfo {
    // Raises the JSON library's error when "index" is missing or not a number
    // (or boolean).
    explicit MessageInfo(const nlohmann::json& object);

    int32_t index;
};

}  // namespace qrx
