#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Changes a document's time to live.
class ZSDocumentMetadataUpdateActivity final : public ZSObservedActivity<IZSDocumentActivityObserver> {
public:
    ZSDocumentMetadataUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                     std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                     std::weak_ptr<IZSDocumentActivityObserver> observer, int id, std::string url,
                                     std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const std::string url_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
