#include "sync/activities/ZSDocumentMutateActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

namespace {
const std::string kIfMatchHeader = "If-Match";
}  // namespace

ZSDocumentMutateActivity::ZSDocumentMutateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                   std::shared_ptr<AbstractExecutor> executor,
                                                   std::weak_ptr<ZSRegistry> registry,
                                                   std::weak_ptr<IZSDocumentActivityObserver> observer, int id,
                                                   std::string url, nlohmann::json data,
                                                   std::shared_ptr<ZSObjectMetadata> metadata, std::string revision)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentMutateActivity"),
      url_(std::move(url)),
      data_(std::move(data)),
      metadata_(std::move(metadata)),
      revision_(std::move(revision)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentMutateActivity::craftRequest() {
    try {
        const ZUri address(url_);
        const std::string body = buildDataTtlBody(data_, ttlOf(metadata_));
        ZNHttpHeaders headers{{kIfMatchHeader, makeIfMatchValue(revision_)}};
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting document mutation request");
    }
}

int ZSDocumentMutateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status == 412) return mutationNeedsRetry();
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const DocumentRevision state = DocumentRevision::read(reply);
        notifyResult([&](IZSDocumentActivityObserver& observer) {
            observer.onMutationSucceeded(getId(), data_, state.dateExpires, state.dateUpdated, state.revision,
                                         state.lastEventId);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        log(LogLevel::Error) << "Failed to parse response: " << error.what();
        return reportUnreadable("Failed processing document mutation response");
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
