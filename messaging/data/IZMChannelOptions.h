#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// What the creator of a conversation chose; empty texts where it chose nothing.
class IZMChannelOptions {
public:
    virtual std::string getFriendlyName() const = 0;
    // The attributes JSON as the caller gave it.
    virtual std::string getAttributes() const = 0;
    virtual std::string getUniqueName() const = 0;
    // 0 public, 1 private; empty when not chosen.
    virtual optional<int32_t> getType() const = 0;
    virtual ~IZMChannelOptions() = default;
};

}  // namespace qrx
