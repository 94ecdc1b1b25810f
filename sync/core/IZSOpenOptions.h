#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qrx {

// The read-only options of one open call.
class IZSOpenOptions {
public:
    // Handed unchanged to the entity's open.
    using Strategy = int32_t;

    enum Mode : int {
        OpenOrCreate = 0,
        Open = 1,
        Create = 2,
    };

    // Unique name or sid; may be empty only for a create.
    virtual std::string uniqueName() const = 0;
    virtual int mode() const = 0;
    virtual std::string purpose() const = 0;
    // What a created list, map or stream starts with.
    virtual nlohmann::json context() const = 0;
    // What a created document starts with.
    virtual nlohmann::json data() const = 0;
    virtual Strategy strategy() const = 0;
    // Seconds; -1 means not set.
    virtual int ttl() const = 0;
    virtual ~IZSOpenOptions() = default;
};

}  // namespace qrx
