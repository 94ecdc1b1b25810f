#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMChannelOptions.h"

namespace qrx {

// The Java arguments of a conversation creation: texts empty unless given, no type.
class ZMChannelOptions : public IZMChannelOptions {
public:
    std::string getFriendlyName() const override { return friendlyName; }
    std::string getAttributes() const override { return attributes; }
    std::string getUniqueName() const override { return uniqueName; }
    optional<int32_t> getType() const override { return type; }

    std::string friendlyName;
    // JSON text.
    std::string attributes;
    std::string uniqueName;
    // 0 public, 1 private.
    optional<int32_t> type;
};

}  // namespace qrx
