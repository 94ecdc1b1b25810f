#pragma once

namespace qrx {

// A byte source (the body of a request), read in order from a position.
class IZNIStream {
public:
    virtual ~IZNIStream() = default;
    virtual int size() const = 0;
    // Copies up to count bytes; returns how many (0 at the end).
    virtual int read(void* buffer, int count) = 0;
    virtual bool eof() const = 0;
};

}  // namespace qrx
