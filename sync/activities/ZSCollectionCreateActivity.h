#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"
#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Creates a list (object type 1) or a map (2). The observer's
// onCollectionOpened carries the unique name, purpose and context that were
// sent, the url of the reply's "Location" and no items.
class ZSCollectionCreateActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    ZSCollectionCreateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                               std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                               std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                               optional<std::string> uniqueName, optional<std::string> purpose,
                               optional<nlohmann::json> collectionContext, std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const int objectType_;
    const optional<std::string> uniqueName_;
    const optional<std::string> purpose_;
    const optional<nlohmann::json> context_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
