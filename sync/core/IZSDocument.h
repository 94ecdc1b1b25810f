#pragma once

namespace qrx {

// The synchronised document as its users see it.
class IZSDocument {
public:
    // Keeps the document subscribed to its remote changes.
    virtual void subscribe() = 0;
    virtual ~IZSDocument() = default;
};

}  // namespace qrx
