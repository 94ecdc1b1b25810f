#pragma once

namespace qrx {

// The synchronised list as its users see it.
class IZSList {
public:
    // Keeps the list subscribed to its remote changes.
    virtual void subscribe() = 0;
    virtual ~IZSList() = default;
};

}  // namespace qrx
