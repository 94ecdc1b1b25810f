#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrx {

// The user's notification setting of a conversation.
enum ZMNotificationLevel : int32_t {
    ZMNotificationLevelDefault = 0,
    ZMNotificationLevelMuted = 1,
};

// Conversions between the service's words and the integers the messaging
// objects keep. Texts compare whole and case-sensitively; an unknown text or
// value falls back to the default of its kind.

// 0 public, 1 private.
int32_t conversationTypeFromString(const std::string& text);
std::string_view conversationTypeToString(int32_t type);

// 0 invited, 1 joined, 2 not participating.
int32_t conversationStatusFromString(const std::string& text);
std::string_view conversationStatusToString(int32_t status);

ZMNotificationLevel notificationLevelFromString(const std::string& text);
std::string_view notificationLevelToString(int32_t level);

// 0 unknown, 1 active, 2 inactive, 3 closed; an unknown text is logged as a warning.
int32_t conversationStateFromString(const std::string& text);

}  // namespace qrx
