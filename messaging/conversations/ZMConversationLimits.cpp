/*
 * Fills the limits once, in the initialiser lists, either from the fixed defaults or from a
 * client's configuration.
 */
#include "messaging/conversations/ZMConversationLimits.h"

#include "commands/ClientConfiguration.h"

namespace qrx {
namespace {
constexpr int32_t kDefaultAttachmentsCount = 10;
constexpr int32_t kDefaultAttachmentSizeMb = 150;
// Equal to the limit for one attachment, so a single 150 MB file uses up the total, while ten
// files, the default count, can average 15 MB.
constexpr int32_t kDefaultAttachmentsTotalSizeMb = 150;
const std::vector<std::string> kDefaultMimeTypes{"text/plain", "text/html"};
}  // namespace

ZMConversationLimits::ZMConversationLimits()
    : mediaAttachmentsCountLimit_(kDefaultAttachmentsCount),
      mediaAttachmentSizeLimitInMb_(kDefaultAttachmentSizeMb),
      mediaAttachmentsTotalSizeLimitInMb_(kDefaultAttachmentsTotalSizeMb),
      emailBodiesAllowedMimeTypes_(kDefaultMimeTypes),
      emailHistoriesAllowedMimeTypes_(kDefaultMimeTypes) {}

// The values are copied as they come: a zero or an empty list stays so and is not replaced by a
// default.
ZMConversationLimits::ZMConversationLimits(const ClientConfiguration& configuration)
    : mediaAttachmentsCountLimit_(configuration.mediaAttachmentsCountLimit),
      mediaAttachmentSizeLimitInMb_(configuration.mediaAttachmentSizeLimitInMb),
      mediaAttachmentsTotalSizeLimitInMb_(configuration.mediaAttachmentsTotalSizeLimitInMb),
      emailBodiesAllowedMimeTypes_(configuration.emailBodiesAllowedMimeTypes),
      emailHistoriesAllowedMimeTypes_(configuration.emailHistoriesAllowedMimeTypes) {}

}  // namespace qrx
