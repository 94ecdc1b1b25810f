#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Adds an item to a list (object type 1; the reply gives the index) or a map
// (2; the item id carries the key). A map whose key is taken already hears of
// the item that holds it; a list has no keys to collide, so a 409 fails it.
class ZSCollectionInsertActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    ZSCollectionInsertActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                               std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                               std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                               std::string itemsUrl, ZSItemId itemId, nlohmann::json data,
                               std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    int parseAdded(const ZNHttpResponse& response, const std::string& body);
    int parseConflict(const std::string& body);

    const int objectType_;
    const std::string itemsUrl_;
    const nlohmann::json data_;
    const ZSItemId itemId_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
