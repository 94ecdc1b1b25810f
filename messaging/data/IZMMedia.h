#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// One media attachment of a message.
class IZMMedia {
public:
    virtual const std::string& getSid() const = 0;
    virtual const std::string& getContentType() const = 0;
    virtual const std::string& getCategory() const = 0;
    virtual const optional<std::string>& getFilename() const = 0;
    virtual uint32_t getSize() const = 0;
    virtual ~IZMMedia() = default;
};

}  // namespace qrx
