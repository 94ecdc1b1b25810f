#pragma once

namespace qrx {

// The synchronised map as its users see it.
class IZSMap {
public:
    // Keeps the map subscribed to its remote changes.
    virtual void subscribe() = 0;
    virtual ~IZSMap() = default;
};

}  // namespace qrx
