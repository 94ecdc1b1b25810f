/*
 * Gives typed access to one delivery receipt held as JSON. Nothing is decoded in advance: each
 * getter looks its field up by key, so a change to the shared JSON shows in the next call. The
 * status text passes through deliveryStatusFromString and the two dates through getJsonTimestamp.
 */
#include "messaging/data/ZMDeliveryReceipt.h"

#include "messaging/data/descriptorJson.h"

namespace qrx {

// The match is exact and case-sensitive: "read" gives ZMDeliveryStatusRead, while "Read", an empty
// text or a word not listed here gives ZMDeliveryStatusUnknown instead of an error.
ZMDeliveryStatus deliveryStatusFromString(const std::string& text) {
    if (text == "read") return ZMDeliveryStatusRead;
    if (text == "undelivered") return ZMDeliveryStatusUndelivered;
    if (text == "delivered") return ZMDeliveryStatusDelivered;
    if (text == "failed") return ZMDeliveryStatusFailed;
    if (text == "sent") return ZMDeliveryStatusSent;
    return ZMDeliveryStatusUnknown;
}

// The requester always passes an entry of the page; without one every getter gives its default.
ZMDeliveryReceipt::ZMDeliveryReceipt(std::shared_ptr<ZMJson> json)
    : json_(json ? std::move(json) : std::make_shared<ZMJson>()) {}

std::string ZMDeliveryReceipt::getSid() const { return json_->getString("sid"); }

std::string ZMDeliveryReceipt::getMessageSid() const { return json_->getString("message_sid"); }

std::string ZMDeliveryReceipt::getConversationSid() const { return json_->getString("conversation_sid"); }

std::string ZMDeliveryReceipt::getChannelMessageSid() const { return json_->getString("channel_message_sid"); }

std::string ZMDeliveryReceipt::getParticipantSid() const { return json_->getString("participant_sid"); }

ZMDeliveryStatus ZMDeliveryReceipt::getStatus() const { return deliveryStatusFromString(json_->getString("status")); }

uint32_t ZMDeliveryReceipt::getErrorCode() const { return json_->getUInt("error_code"); }

optional<int64_t> ZMDeliveryReceipt::getDateCreated() const { return getJsonTimestamp(*json_, "date_created"); }

optional<int64_t> ZMDeliveryReceipt::getDateUpdated() const { return getJsonTimestamp(*json_, "date_updated"); }

}  // namespace qrx
