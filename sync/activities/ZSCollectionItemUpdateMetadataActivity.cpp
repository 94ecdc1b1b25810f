#include "sync/activities/ZSCollectionItemUpdateMetadataActivity.h"

#include <utility>

namespace qrx {

ZSCollectionItemUpdateMetadataActivity::ZSCollectionItemUpdateMetadataActivity(
    std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
    std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IZSCollectionActivityObserver> observer, int id, ZSItemId itemId,
    std::string itemUrl, std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionItemUpdateMetadataActivity"),
      itemId_(std::move(itemId)),
      itemUrl_(std::move(itemUrl)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionItemUpdateMetadataActivity::craftRequest() {
    return craftTtlUpdate(itemUrl_, metadata_, "Failed crafting item metadata update request");
}

int ZSCollectionItemUpdateMetadataActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response,
                                                          const std::string& body) {
    return parseMetadataUpdate(
        *response, body,
        [&](IZSCollectionActivityObserver& observer, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
            observer.onCollectionItemMetadataUpdated(getId(), itemId_, dateExpires, dateUpdated);
        });
}

}  // namespace qrx
