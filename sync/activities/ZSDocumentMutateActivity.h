#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Replaces a document's data only while the service still holds the revision
// the data was made from ("If-Match"); otherwise the observer hears that the
// mutation must be made again on a fresh read.
class ZSDocumentMutateActivity final : public ZSObservedActivity<IZSDocumentActivityObserver> {
public:
    ZSDocumentMutateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                             std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                             std::weak_ptr<IZSDocumentActivityObserver> observer, int id, std::string url,
                             nlohmann::json data, std::shared_ptr<ZSObjectMetadata> metadata, std::string revision);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const std::string url_;
    const nlohmann::json data_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
    const std::string revision_;
};

}  // namespace qrx
