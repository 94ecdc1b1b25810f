#pragma once

#include <memory>

#include "sync/core/IZSDocument.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a document it opened.
class IZSDocumentObserver {
public:
    virtual void onOpened(const std::shared_ptr<IZSDocument>& document) = 0;
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual ~IZSDocumentObserver() = default;
};

}  // namespace qrx
