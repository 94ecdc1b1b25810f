#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "commands/ConversationInfo.h"
#include "foundation/optional.h"

namespace qrx {

// The result of the per-user conversation commands.
struct UserConversationInfo : ConversationInfo {
    // As ConversationInfo; the count only when "unread_messages_count" is an integer.
    explicit UserConversationInfo(const nlohmann::json& object);

    optional<int32_t> unreadMessagesCount;
};

}  // namespace qrx
