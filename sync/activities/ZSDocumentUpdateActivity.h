#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Replaces a document's data. A reply it cannot read is asked for again:
// sending the same data twice changes nothing.
class ZSDocumentUpdateActivity final : public ZSObservedActivity<IZSDocumentActivityObserver> {
public:
    ZSDocumentUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                             std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                             std::weak_ptr<IZSDocumentActivityObserver> observer, int id, std::string url,
                             nlohmann::json data, std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const std::string url_;
    const nlohmann::json data_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
