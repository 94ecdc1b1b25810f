#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMChannelDescriptor.h"

namespace qrx {

// Reads its JSON again on every call. The answers of the service and the
// items of the user's conversation map spell some keys differently; each
// getter knows both.
class ZMChannelDescriptor final : public ZMChannelDescriptorInternal {
public:
    // The fallback sid answers getSid when the JSON names none.
    ZMChannelDescriptor(std::shared_ptr<ZMJson> json, std::string fallbackSid);

    std::string getSid() const override;
    std::string getFriendlyName() const override;
    std::string getAttributes() const override;
    std::string getUniqueName() const override;
    std::string getDateUpdated() const override;
    std::string getDateCreated() const override;
    std::string getCreatedBy() const override;
    uint32_t getParticipantsCount() const override;
    uint32_t getMessagesCount() const override;
    optional<int64_t> getUnreadMessagesCount() const override;
    int32_t getStatus() const override;

    std::string getSyncObjectName() const override;
    int32_t getType() const override;
    int32_t getState() const override;
    ZMNotificationLevel getNotificationLevel() const override;
    int64_t getLastReadMessageIndex() const override;
    optional<int64_t> getStateDateUpdated() const override;

private:
    // The first of the keys the JSON has, whatever its value; else the last.
    const std::string& firstPresent(std::initializer_list<const std::string*> keys) const;

    const std::shared_ptr<ZMJson> json_;
    const std::string fallbackSid_;
};

}  // namespace qrx
