#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMMedia.h"

namespace qrx {

// Copies its values out of one media object (keys in camel case) and never
// changes afterwards, so it is read from any thread without a lock.
class ZMMedia final : public IZMMedia {
public:
    explicit ZMMedia(const std::shared_ptr<ZMJson>& json);

    std::string getSid() const override { return sid_; }
    std::string getContentType() const override { return contentType_; }
    std::string getCategory() const override { return category_; }
    optional<std::string> getFilename() const override { return filename_; }
    int32_t getSize() const override { return size_; }

private:
    std::string sid_;
    std::string contentType_;
    std::string category_;
    optional<std::string> filename_;
    int32_t size_ = 0;
};

}  // namespace qrx
