/*
 * Maps the service's words to the integers the messaging objects keep, and back, by comparing
 * whole texts in plain functions that share no state. Conversation state is read only from text,
 * and its fallback is the one that is logged.
 */
#include "foundation/enumNames.h"

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"

namespace qrx {

// Every text but "public", the empty one included, counts as private.
int32_t conversationTypeFromString(const std::string& text) { return text == "public" ? 0 : 1; }

std::string_view conversationTypeToString(int32_t type) { return type == 0 ? "public" : "private"; }

int32_t conversationStatusFromString(const std::string& text) {
    if (text == "invited") return 0;
    if (text == "joined") return 1;
    // "not participating" has no test of its own: it gets 2 through the same fallback as an
    // unknown text.
    return 2;
}

std::string_view conversationStatusToString(int32_t status) {
    switch (status) {
        case 0:
            return "invited";
        case 1:
            return "joined";
        case 2:
            return "not participating";
        default:
            // Does not read back as it was: conversationStatusFromString("UNKNOWN") gives 2.
            return "UNKNOWN";
    }
}

ZMNotificationLevel notificationLevelFromString(const std::string& text) {
    return text == "muted" ? ZMNotificationLevelMuted : ZMNotificationLevelDefault;
}

std::string_view notificationLevelToString(int32_t level) {
    return level == ZMNotificationLevelMuted ? "muted" : "default";
}

int32_t conversationStateFromString(const std::string& text) {
    if (text == "active") return 1;
    if (text == "inactive") return 2;
    if (text == "closed") return 3;
    ZLLogLine(logmodule::kChat, kVrtLogComponent, LogLevel::Warning) << "unknown channel state: " << text;
    return 0;
}

}  // namespace qrx
