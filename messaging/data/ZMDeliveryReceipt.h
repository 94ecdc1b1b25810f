/*
 * Declares the read-only view of one delivery receipt, which shares ownership of its JSON with
 * whoever passed it in.
 */
#pragma once

#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMDeliveryReceipt.h"

namespace qrx {

// Reads its JSON again on every call.
class ZMDeliveryReceipt final : public IZMDeliveryReceipt {
public:
    explicit ZMDeliveryReceipt(std::shared_ptr<ZMJson> json);

    std::string getSid() const override;
    std::string getMessageSid() const override;
    std::string getConversationSid() const override;
    std::string getChannelMessageSid() const override;
    std::string getParticipantSid() const override;
    ZMDeliveryStatus getStatus() const override;
    uint32_t getErrorCode() const override;
    optional<int64_t> getDateCreated() const override;
    optional<int64_t> getDateUpdated() const override;

private:
    // Never null: the constructor replaces a null pointer with a default ZMJson, so the getters
    // dereference it without a check.
    const std::shared_ptr<ZMJson> json_;
};

}  // namespace qrx
