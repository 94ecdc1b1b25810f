#pragma once

#include <cstdint>
#include <string>

#include "messaging/data/IZMMediaSettings.h"

namespace qrx {

// Made empty by the client and filled during its initialisation, under the
// client's mutex; only read afterwards, so it has no lock of its own.
class ZMMediaSettings final : public IZMMediaSettings {
public:
    optional<ZUri> getMediaServiceUri() const override { return mediaServiceUri_; }
    optional<ZUri> getMediaSetServiceUri() const override { return mediaSetServiceUri_; }
    std::string getActiveGrantProductId() const override { return activeGrantProductId_; }
    int32_t getLoadingTimeoutMs() const override { return loadingTimeoutMs_; }
    int32_t getActiveUploadRequestsLimit() const override { return activeUploadRequestsLimit_; }

    void setMediaServiceUri(ZUri uri) { mediaServiceUri_ = std::move(uri); }
    void setMediaSetServiceUri(ZUri uri) { mediaSetServiceUri_ = std::move(uri); }
    void setActiveGrantProductId(std::string productId) { activeGrantProductId_ = std::move(productId); }
    void setLoadingTimeoutMs(int32_t timeout) { loadingTimeoutMs_ = timeout; }
    void setActiveUploadRequestsLimit(int32_t limit) { activeUploadRequestsLimit_ = limit; }

private:
    optional<ZUri> mediaServiceUri_;
    optional<ZUri> mediaSetServiceUri_;
    std::string activeGrantProductId_;
    int32_t loadingTimeoutMs_ = 0;
    int32_t activeUploadRequestsLimit_ = 0;
};

}  // namespace qrx
