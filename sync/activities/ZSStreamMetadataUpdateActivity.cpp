#include "sync/activities/ZSStreamMetadataUpdateActivity.h"

#include <utility>

#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSStreamMetadataUpdateActivity::ZSStreamMetadataUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                               std::shared_ptr<AbstractExecutor> executor,
                                                               std::weak_ptr<ZSRegistry> registry,
                                                               std::weak_ptr<IZSStreamActivityObserver> observer,
                                                               int id, std::string url,
                                                               std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSStreamMetadataUpdateActivity"),
      url_(std::move(url)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSStreamMetadataUpdateActivity::craftRequest() {
    try {
        const ZUri address(url_);
        const std::string body = buildTtlBody(ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting stream update metadata request");
    }
}

int ZSStreamMetadataUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    return parseMetadataReply(body, [&](IZSStreamActivityObserver& observer, optional<int64_t> dateExpires,
                                        optional<int64_t>) { observer.onMetadataUpdated(getId(), dateExpires); });
}

}  // namespace qrx
