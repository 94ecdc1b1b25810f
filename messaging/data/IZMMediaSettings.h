#pragma once

#include <cstdint>
#include <string>

#include "foundation/ZUri.h"
#include "foundation/optional.h"

namespace qrx {

// The media service addresses and limits, as the client learnt them.
class IZMMediaSettings {
public:
    // Empty until the client configuration gave the address.
    virtual optional<ZUri> getMediaServiceUri() const = 0;
    virtual optional<ZUri> getMediaSetServiceUri() const = 0;
    virtual std::string getActiveGrantProductId() const = 0;
    virtual int32_t getLoadingTimeoutMs() const = 0;
    virtual int32_t getActiveUploadRequestsLimit() const = 0;
    virtual ~IZMMediaSettings() = default;
};

}  // namespace qrx
