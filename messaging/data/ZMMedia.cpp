#include "messaging/data/ZMMedia.h"

namespace qrx {

ZMMedia::ZMMedia(const std::shared_ptr<ZMJson>& json) {
    // The message always passes a media object; without one all stays empty.
    if (!json) return;
    sid_ = json->getString("sid");
    contentType_ = json->getString("contentType");
    category_ = json->getString("category");
    filename_ = json->getOptionalString("filename");
    size_ = json->getUInt("size");
}

}  // namespace qrx
