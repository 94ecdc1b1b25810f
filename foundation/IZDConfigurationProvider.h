#pragma once

#include <string>

#include "foundation/optional.h"

namespace qrx {

// Where the library's configuration keys are read from (the application's
// settings, handed in when the client is made).
class IZDConfigurationProvider {
public:
    virtual ~IZDConfigurationProvider() = default;
    // Empty when the key is not set.
    virtual optional<std::string> get(const std::string& key) const = 0;
};

}  // namespace qrx
