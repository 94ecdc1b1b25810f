#pragma once

#include <cstddef>

namespace qrx {

// A read-only body, so that text and byte buffers are handled alike.
class IZNPayload {
public:
    virtual ~IZNPayload() = default;
    virtual const char* data() const = 0;
    virtual size_t size() const = 0;
};

}  // namespace qrx
