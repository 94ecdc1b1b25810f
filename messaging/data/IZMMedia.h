#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// One media attachment of a message. Getters give copies.
class IZMMedia {
public:
    virtual std::string getSid() const = 0;
    virtual std::string getContentType() const = 0;
    virtual std::string getCategory() const = 0;
    // Absent when the attachment has no file name; present and empty is a name too.
    virtual optional<std::string> getFilename() const = 0;
    // Bytes.
    virtual int32_t getSize() const = 0;
    virtual ~IZMMedia() = default;
};

}  // namespace qrx
