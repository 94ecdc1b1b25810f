/*
 * Keeps the limits as values set at construction and hands them out through the limits interface.
 * Nothing changes them later, so reading them from several threads needs no lock.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/data/IZMConversationLimits.h"

namespace qrx {

// A reference parameter needs no more than this declaration; the source file includes the full
// definition.
struct ClientConfiguration;

// The attachment limits and allowed e-mail types of the conversations; immutable.
class ZMConversationLimits final : public IZMConversationLimits {
public:
    // The defaults, for a client without a configuration.
    ZMConversationLimits();
    explicit ZMConversationLimits(const ClientConfiguration& configuration);

    int32_t getMediaAttachmentsCountLimit() const override { return mediaAttachmentsCountLimit_; }
    int32_t getMediaAttachmentSizeLimitInMb() const override { return mediaAttachmentSizeLimitInMb_; }
    int32_t getMediaAttachmentsTotalSizeLimitInMb() const override { return mediaAttachmentsTotalSizeLimitInMb_; }
    // Returns a copy, so a caller may change its list without touching the limits.
    std::vector<std::string> getEmailBodiesAllowedMimeTypes() const override { return emailBodiesAllowedMimeTypes_; }
    std::vector<std::string> getEmailHistoriesAllowedMimeTypes() const override {
        return emailHistoriesAllowedMimeTypes_;
    }

private:
    // Const members also rule out assignment: new limits mean a new object.
    const int32_t mediaAttachmentsCountLimit_;
    const int32_t mediaAttachmentSizeLimitInMb_;
    const int32_t mediaAttachmentsTotalSizeLimitInMb_;
    const std::vector<std::string> emailBodiesAllowedMimeTypes_;
    const std::vector<std::string> emailHistoriesAllowedMimeTypes_;
};

}  // namespace qrx
