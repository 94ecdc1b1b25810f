#pragma once

namespace qrx {

// The synchronised stream as its users see it.
class IZSStream {
public:
    // Keeps the stream subscribed to its remote changes.
    virtual void subscribe() = 0;
    virtual ~IZSStream() = default;
};

}  // namespace qrx
