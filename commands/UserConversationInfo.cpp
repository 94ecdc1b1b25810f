/*
 * Fills the conversation fields first, then reads the unread count from the same JSON object.
 */
#include "commands/UserConversationInfo.h"

#include "commands/jsonValues.h"
#include "foundation/constants.h"

namespace qrx {

UserConversationInfo::UserConversationInfo(const nlohmann::json& object)
    : ConversationInfo(object), unreadMessagesCount(getOptionalJsonInt(object, counter_keys::kUnreadMessagesCount)) {}

}  // namespace qrx
