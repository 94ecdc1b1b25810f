#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qrx {

// A byte source (the body of a request), read in order from a position.
class IZNIStream {
public:
    virtual ~IZNIStream() = default;
    virtual int size() const = 0;
    // Copies up to count bytes; returns how many (0 at the end).
    virtual int read(void* buffer, int count) = 0;
    virtual bool eof() const = 0;

    // Appends up to count bytes to out, as read() would deliver them; returns
    // how many. A stream over a buffer copies straight from it, so that a frame
    // holds its body after one copy rather than a zero fill and a read.
    virtual int appendTo(std::vector<char>& out, int count) {
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(std::max(count, 0)));
        const int delivered = read(out.data() + start, count);
        out.resize(start + static_cast<size_t>(std::max(delivered, 0)));
        return delivered;
    }
};

}  // namespace qrx
