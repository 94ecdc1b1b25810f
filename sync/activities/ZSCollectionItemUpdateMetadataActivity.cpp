#include "sync/activities/ZSCollectionItemUpdateMetadataActivity.h"

#include <utility>

#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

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
    try {
        const ZUri address(itemUrl_);
        const std::string body = buildTtlBody(ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting item metadata update request");
    }
}

int ZSCollectionItemUpdateMetadataActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response,
                                                          const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    return parseMetadataReply(body, [&](IZSCollectionActivityObserver& observer, optional<int64_t> dateExpires,
                                        optional<int64_t> dateUpdated) {
        observer.onCollectionItemMetadataUpdated(getId(), itemId_, dateExpires, dateUpdated);
    });
}

}  // namespace qrx
