#include "sync/activities/ZSCollectionMetadataUpdateActivity.h"

#include <utility>

namespace qrx {

ZSCollectionMetadataUpdateActivity::ZSCollectionMetadataUpdateActivity(
    std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
    std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IZSCollectionActivityObserver> observer, int id, std::string url,
    std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionMetadataUpdateActivity"),
      url_(std::move(url)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionMetadataUpdateActivity::craftRequest() {
    return craftTtlUpdate(url_, metadata_, "Failed crafting metadata updated request for collection");
}

int ZSCollectionMetadataUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response,
                                                      const std::string& body) {
    return parseMetadataUpdate(
        *response, body,
        [&](IZSCollectionActivityObserver& observer, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
            observer.onMetadataUpdated(getId(), dateExpires, dateUpdated);
        });
}

}  // namespace qrx
