#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"
#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Creates a document. The observer's onDocumentOpened carries the unique name
// and the data that were sent, not those of the reply.
class ZSDocumentCreateActivity final : public ZSObservedActivity<IZSDocumentActivityObserver> {
public:
    ZSDocumentCreateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                             std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                             std::weak_ptr<IZSDocumentActivityObserver> observer, int id, nlohmann::json data,
                             optional<std::string> uniqueName, optional<std::string> purpose,
                             std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const nlohmann::json data_;
    const optional<std::string> uniqueName_;
    const optional<std::string> purpose_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
