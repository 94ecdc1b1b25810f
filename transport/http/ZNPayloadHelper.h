#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/http/IZNPayload.h"

namespace qrx {

// A payload that owns its container: a string (request bodies, pushed
// messages) or a byte vector (reply bodies).
template <typename Container>
class ZNPayloadHelper final : public IZNPayload {
public:
    ZNPayloadHelper() = default;
    explicit ZNPayloadHelper(Container container) : container_(std::move(container)) {}

    // For a vector that never held anything this is null.
    const char* data() const override { return container_.data(); }
    size_t size() const override { return container_.size(); }

    Container& container() { return container_; }
    const Container& container() const { return container_; }

private:
    Container container_;
};

using ZNStringPayload = ZNPayloadHelper<std::string>;
using ZNBytePayload = ZNPayloadHelper<std::vector<char>>;

inline std::shared_ptr<IZNPayload> makeStringPayload(std::string text) {
    return std::make_shared<ZNStringPayload>(std::move(text));
}

inline std::shared_ptr<IZNPayload> makeBytePayload(std::vector<char> bytes) {
    return std::make_shared<ZNBytePayload>(std::move(bytes));
}

}  // namespace qrx
