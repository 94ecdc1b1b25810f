#pragma once

#include <cstddef>

namespace qrx {

// A byte sink (the reply body of a request).
class IZNOStream {
public:
    virtual ~IZNOStream() = default;
    // Returns the number of bytes taken.
    virtual size_t write(const void* data, size_t size) = 0;
    virtual bool good() const = 0;
};

}  // namespace qrx
