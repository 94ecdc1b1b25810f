#include "messaging/data/ZMMedia.h"

#include <limits>

namespace qrx {

ZMMedia::ZMMedia(const std::shared_ptr<ZMJson>& json) {
    // The message always passes a media object; without one all stays empty.
    if (!json) return;
    sid_ = json->getString("sid");
    contentType_ = json->getString("contentType");
    category_ = json->getString("category");
    filename_ = json->getOptionalString("filename");
    // A size beyond the signed field would read as negative: no size, like a
    // negative or non-numeric one.
    const uint32_t size = json->getUInt("size");
    size_ = size <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(size) : 0;
}

}  // namespace qrx
