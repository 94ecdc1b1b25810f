/*
 * Compares two registrations field by field into a bit mask and puts such a mask into words.
 */
#include "notification/RegistrationContext.h"

namespace qrx::notification::detail {

uint32_t registrationChanges(const RegistrationContext& from, const RegistrationContext& to) {
    uint32_t changes = 0;
    if (from.token != to.token) changes |= kTokenChanged;
    if (from.notificationId != to.notificationId) changes |= kNotificationIdChanged;
    if (from.messageTypes != to.messageTypes) changes |= kMessageTypesChanged;
    return changes;
}

// A mask of 5 gives "token and message types", since the separator goes in only once the text has
// content. Zero gives an empty string.
std::string describeChanges(uint32_t changes) {
    std::string text;
    auto add = [&](uint32_t bit, const char* name) {
        if (!(changes & bit)) return;
        if (!text.empty()) text += " and ";
        text += name;
    };
    add(kTokenChanged, "token");
    add(kNotificationIdChanged, "notification ID");
    add(kMessageTypesChanged, "message types");
    return text;
}

}  // namespace qrx::notification::detail
