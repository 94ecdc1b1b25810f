#include "sync/activities/ZSDocumentMetadataUpdateActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/getJsonTimestamp.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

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
    try {
        const ZUri address(url_);
        const std::string body = buildTtlBody(ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting document update metadata request");
    }
}

int ZSDocumentMetadataUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const optional<int64_t> dateExpires = getJsonTimestamp(reply, "date_expires");
        const optional<int64_t> dateUpdated = getJsonTimestamp(reply, "date_updated");
        notifyResult([&](IZSDocumentActivityObserver& observer) {
            observer.onMetadataUpdated(getId(), dateExpires, dateUpdated);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        log(LogLevel::Warning) << "Failed to handle response: " << error.what();
        return reportUnreadable(error.what());
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
