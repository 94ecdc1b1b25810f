#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"

namespace qrx {

enum ZMDeliveryStatus : int32_t {
    ZMDeliveryStatusRead = 0,
    ZMDeliveryStatusUndelivered = 1,
    ZMDeliveryStatusDelivered = 2,
    ZMDeliveryStatusFailed = 3,
    ZMDeliveryStatusSent = 4,
    ZMDeliveryStatusUnknown = 5,
};

// The five words exactly; every other text is unknown.
ZMDeliveryStatus deliveryStatusFromString(const std::string& text);

// One detailed delivery receipt of a message.
class IZMDeliveryReceipt {
public:
    virtual std::string getSid() const = 0;
    virtual std::string getMessageSid() const = 0;
    virtual std::string getConversationSid() const = 0;
    virtual std::string getChannelMessageSid() const = 0;
    virtual std::string getParticipantSid() const = 0;
    virtual ZMDeliveryStatus getStatus() const = 0;
    virtual uint32_t getErrorCode() const = 0;
    // Seconds since 1970; empty when the answer had no readable date.
    virtual optional<int64_t> getDateCreated() const = 0;
    virtual optional<int64_t> getDateUpdated() const = 0;
    virtual ~IZMDeliveryReceipt() = default;
};

}  // namespace qrx
