#pragma once

#include <cstdint>
#include <string>

#include "foundation/enumNames.h"
#include "foundation/optional.h"

namespace qrx {

// One entry of the user's conversation list, or a public conversation entry.
class IZMChannelDescriptor {
public:
    virtual std::string getSid() const = 0;
    virtual std::string getFriendlyName() const = 0;
    virtual std::string getAttributes() const = 0;
    virtual std::string getUniqueName() const = 0;
    // Dates as the service wrote them.
    virtual std::string getDateUpdated() const = 0;
    virtual std::string getDateCreated() const = 0;
    virtual std::string getCreatedBy() const = 0;
    virtual uint32_t getParticipantsCount() const = 0;
    virtual uint32_t getMessagesCount() const = 0;
    virtual optional<int64_t> getUnreadMessagesCount() const = 0;
    // 0 invited, 1 joined, 2 not participating.
    virtual int32_t getStatus() const = 0;
    virtual ~IZMChannelDescriptor() = default;
};

// What the conversation list reads besides.
class ZMChannelDescriptorInternal : public IZMChannelDescriptor {
public:
    // The unique name of the conversation's document.
    virtual std::string getSyncObjectName() const = 0;
    // 0 public, 1 private.
    virtual int32_t getType() const = 0;
    // 0 unknown, 1 active, 2 inactive, 3 closed.
    virtual int32_t getState() const = 0;
    virtual ZMNotificationLevel getNotificationLevel() const = 0;
    // -1 when none.
    virtual int64_t getLastReadMessageIndex() const = 0;
    // Seconds since 1970 of the state's last change.
    virtual optional<int64_t> getStateDateUpdated() const = 0;
};

}  // namespace qrx
