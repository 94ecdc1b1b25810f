/*
 * Implements a request's two streams over shared payloads. Writes append to the reply buffer,
 * while both ways of reading the body go through take(), which alone advances the position. A
 * resend resets both sides.
 */
#include "transport/http/ZNHttpRequest.h"

#include <algorithm>
#include <cstring>

namespace qrx {

// Both pointers own the same object: one typed for appending, the other as the interface that
// payload() returns by reference.
ZNHttpRequest::ZNOStream::ZNOStream()
    : buffer_(std::make_shared<ZNBytePayload>()), payload_(buffer_) {}

size_t ZNHttpRequest::ZNOStream::write(const void* data, size_t size) {
    if (size == 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    buffer_->container().insert(buffer_->container().end(), bytes, bytes + size);
    return size;
}

int ZNHttpRequest::ZNIStream::size() const {
    return body_ ? static_cast<int>(body_->size()) : 0;
}

std::pair<const char*, size_t> ZNHttpRequest::ZNIStream::take(int count) {
    if (!body_ || count <= 0) return {nullptr, 0};
    const size_t total = body_->size();
    const size_t position = static_cast<size_t>(position_);
    if (position >= total) return {nullptr, 0};
    // With 10 bytes, position 8 and count 5, this gives 2 and moves the position to 10; the next
    // call returns null and 0.
    const size_t n = std::min(total - position, static_cast<size_t>(count));
    position_ += static_cast<int>(n);
    return {body_->data() + position, n};
}

int ZNHttpRequest::ZNIStream::read(void* buffer, int count) {
    const auto [bytes, n] = take(count);
    // memcpy must not be given a null pointer even for zero bytes, and take() returns null at the
    // end.
    if (n) std::memcpy(buffer, bytes, n);
    return static_cast<int>(n);
}

int ZNHttpRequest::ZNIStream::appendTo(std::vector<char>& out, int count) {
    const auto [bytes, n] = take(count);
    out.insert(out.end(), bytes, bytes + n);
    return static_cast<int>(n);
}

bool ZNHttpRequest::ZNIStream::eof() const {
    return !body_ || static_cast<size_t>(position_) >= body_->size();
}

ZNHttpRequest::ZNHttpRequest(ZUri url, int16_t method, ZNHttpHeaders headers,
                             optional<std::chrono::milliseconds> timeout,
                             std::shared_ptr<IZNPayload> body)
    : ZNHttpRequestBase(std::move(url), method, std::move(headers), timeout), inputStream_(std::move(body)) {}

// The buffer is emptied in place, not replaced, so a response from an earlier attempt that shares
// it is emptied too.
void ZNHttpRequest::resetForResend() {
    outputStream_.clear();
    inputStream_.rewind();
}

std::shared_ptr<ZNHttpRequest> makeHttpRequest(ZUri url, int16_t method, ZNHttpHeaders headers,
                                               optional<std::chrono::milliseconds> timeout,
                                               std::shared_ptr<IZNPayload> body) {
    return std::make_shared<ZNHttpRequest>(std::move(url), method, std::move(headers), timeout,
                                           std::move(body));
}

}  // namespace qrx
