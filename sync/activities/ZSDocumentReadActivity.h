/*
 * Declares a GET on a document's own url that reports the data, revision, last event id and dates
 * to the observer.
 */
#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Fetches a document's data and revision again.
class ZSDocumentReadActivity final : public ZSObservedActivity<IZSDocumentActivityObserver> {
public:
    ZSDocumentReadActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                           std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                           std::weak_ptr<IZSDocumentActivityObserver> observer, int id, std::string url);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    // Serves as the whole request address: unlike the identifier of an open, it is not joined to
    // the service address.
    const std::string url_;
};

}  // namespace qrx
