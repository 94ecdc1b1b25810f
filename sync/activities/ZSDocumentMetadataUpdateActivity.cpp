#include "sync/activities/ZSDocumentMetadataUpdateActivity.h"

#include <utility>

namespace qrx {

ZSDocumentMetadataUpdateActivity::ZSDocumentMetadataUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                                   std::shared_ptr<AbstractExecutor> executor,
                                                                   std::weak_ptr<ZSRegistry> registry,
                                                                   std::weak_ptr<IZSDocumentActivityObserver> observer,
                                                                   int id, std::string url,
                                                                   std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentMetadataUpdateActivity"),
      url_(std::move(url)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentMetadataUpdateActivity::craftRequest() {
    return craftTtlUpdate(url_, metadata_, "Failed crafting document update metadata request");
}

int ZSDocumentMetadataUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    return parseMetadataUpdate(
        *response, body,
        [&](IZSDocumentActivityObserver& observer, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
            observer.onMetadataUpdated(getId(), dateExpires, dateUpdated);
        });
}

}  // namespace qrx
