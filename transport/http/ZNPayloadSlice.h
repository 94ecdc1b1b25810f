#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "transport/http/IZNPayload.h"

namespace qrx {

// A payload that is a byte range of a shared buffer (a received frame): it
// keeps the buffer alive instead of copying the range out of it.
class ZNPayloadSlice final : public IZNPayload {
public:
    ZNPayloadSlice(std::shared_ptr<const std::vector<char>> buffer, size_t offset, size_t size)
        : buffer_(std::move(buffer)), offset_(offset), size_(size) {}

    const char* data() const override { return buffer_->data() + offset_; }
    size_t size() const override { return size_; }

private:
    std::shared_ptr<const std::vector<char>> buffer_;
    size_t offset_;
    size_t size_;
};

}  // namespace qrx
