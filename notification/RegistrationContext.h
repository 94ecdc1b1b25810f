#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/future.h"
#include "transport/http/ZOperationResult.h"

namespace qrx::notification::detail {

using CommitPromise = promise<ZOperationResult<void>>;

// One channel's registration: who asks, the device's push token and what it
// wants pushed.
struct RegistrationContext {
    std::string token;
    std::string notificationId;
    std::set<std::string> messageTypes;

    bool operator==(const RegistrationContext& other) const {
        return token == other.token && notificationId == other.notificationId &&
               messageTypes == other.messageTypes;
    }
    bool operator!=(const RegistrationContext& other) const { return !(*this == other); }
};

// A registration together with the commits waiting for it; they take no part
// in equality.
struct DesiredRegistrationContext : RegistrationContext {
    std::vector<std::shared_ptr<CommitPromise>> promises;
};

// What differs between two registrations, as bits.
enum RegistrationChange : uint32_t {
    kTokenChanged = 1u << 0,
    kNotificationIdChanged = 1u << 1,
    kMessageTypesChanged = 1u << 2,
};

uint32_t registrationChanges(const RegistrationContext& from, const RegistrationContext& to);
// The names of the set bits, "token", "notification ID", "message types", joined by " and ".
std::string describeChanges(uint32_t changes);

}  // namespace qrx::notification::detail
