#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qrx {

// The result of the conversation commands.
struct ConversationInfo {
    // The sid is "sid", else "conversation_sid", else empty. Raises the JSON
    // library's error when "sync_objects" / "conversation" is missing or not a
    // string, or a sid member is not a string.
    explicit ConversationInfo(const nlohmann::json& object);

    std::string syncObjectName;
    std::string sid;
};

}  // namespace qrx
