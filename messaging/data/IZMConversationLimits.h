/*
 * Exposes the limits on attachments and email content types as read-only values.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrx {

// What a conversation's messages may carry.
class IZMConversationLimits {
public:
    virtual int32_t getMediaAttachmentsCountLimit() const = 0;
    // Megabytes, as is the total below, while IZMMedia::getSize gives bytes; convert before
    // comparing.
    virtual int32_t getMediaAttachmentSizeLimitInMb() const = 0;
    virtual int32_t getMediaAttachmentsTotalSizeLimitInMb() const = 0;
    virtual std::vector<std::string> getEmailBodiesAllowedMimeTypes() const = 0;
    virtual std::vector<std::string> getEmailHistoriesAllowedMimeTypes() const = 0;
    virtual ~IZMConversationLimits() = default;
};

}  // namespace qrx
