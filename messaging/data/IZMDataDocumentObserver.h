#pragma once

#include <memory>
#include <string>

#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZMDataDocument;

// What the owner of a data document hears, always on the wrapper's strand.
// Never deleted through this interface.
class IZMDataDocumentObserver {
public:
    // The document is open and its data is in the wrapper's ZMJson.
    virtual void onObjectBound(const std::shared_ptr<ZMDataDocument>& document) = 0;
    virtual void onRemoved(const std::shared_ptr<ZMDataDocument>& document) = 0;
    // An operation on the document failed, its open included.
    virtual void onError(const std::shared_ptr<ZMDataDocument>& document, const ZErrorInfo& error) = 0;
    // The value at this JSON pointer was replaced or added by a remote change.
    virtual void onKeyChanged(const std::shared_ptr<ZMDataDocument>& document, const std::string& path) = 0;

protected:
    ~IZMDataDocumentObserver() = default;
};

}  // namespace qrx
