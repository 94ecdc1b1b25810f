/*
 * Declares the GET that turns a sid or unique name into an opened document, reported with the sid,
 * url, revision and data found in the reply.
 */
#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Opens an existing document by its sid or unique name.
class ZSDocumentOpenActivity final : public ZSObservedActivity<IZSDocumentActivityObserver> {
public:
    ZSDocumentOpenActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                           std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                           std::weak_ptr<IZSDocumentActivityObserver> observer, int id, std::string sidOrUniqueName);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    // Added as a path segment after the documents path. The service resolves either form, so the
    // sid passed on comes from the reply and not from here.
    const std::string id_;
};

}  // namespace qrx
