#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/core/IZSDocument.h"
#include "sync/core/ZSSubscriptionState.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a document it opened. The leading flag of a
// change is true when this document's own request made it; the echo of an
// own change that comes back as a remote event is told again, with false.
class IZSDocumentObserver {
public:
    // Called by the sync client, not by the document.
    virtual void onOpened(const std::shared_ptr<IZSDocument>& document) = 0;
    // Once in the document's life; lastData is null when none was known.
    virtual void onRemoved(bool ownRemoval, const nlohmann::json& lastData) = 0;
    virtual void onUpdated(bool ownChange, const nlohmann::json& newData, const nlohmann::json& oldData) = 0;
    // A failed operation that reports its errors.
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual void onSubscriptionStateChanged(ZSSubscriptionState /*state*/, const std::string& /*revision*/) {}
    virtual ~IZSDocumentObserver() = default;
};

}  // namespace qrx
