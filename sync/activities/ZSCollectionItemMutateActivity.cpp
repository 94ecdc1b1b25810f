/*
 * Replaces the data of one list or map item, provided it still has the revision the change was
 * made from. craftRequest() sends that revision as If-Match with the new data, and parseResponse()
 * tells a 412, the sign that the item has changed since, apart from success and failure. On
 * success the observer gets the item id, URL and data from the members and the new version from
 * the reply.
 */
#include "sync/activities/ZSCollectionItemMutateActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

namespace {
const std::string kIfMatchHeader = "If-Match";
}  // namespace

ZSCollectionItemMutateActivity::ZSCollectionItemMutateActivity(
    std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
    std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
    std::string itemUrl, ZSItemId itemId, nlohmann::json data, std::shared_ptr<ZSObjectMetadata> metadata,
    std::string revision)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionItemMutateActivity"),
      itemId_(std::move(itemId)),
      itemUrl_(std::move(itemUrl)),
      data_(std::move(data)),
      metadata_(std::move(metadata)),
      revision_(std::move(revision)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionItemMutateActivity::craftRequest() {
    try {
        const ZUri address(itemUrl_);
        const std::string body = buildDataTtlBody(data_, ttlOf(metadata_));
        // This header makes the POST conditional; without it the service could not tell that data_
        // was derived from an outdated revision.
        ZNHttpHeaders headers{{kIfMatchHeader, makeIfMatchValue(revision_)}};
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection item mutation request");
    }
}

int ZSCollectionItemMutateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    // Must come before the test for 200, which would make it a plain failure. If revision_ is "a"
    // and the item is at "b" by now, the service answers 412 and the caller has to start from the
    // newer data.
    if (status == 412) return mutationNeedsRetry();
    if (status != 200) return kFailure;
    try {
        // The whole state is read before the observer is called, so a reply without a revision
        // reports no success.
        const DocumentRevision state = DocumentRevision::read(parseJsonInput(body));
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onMutationSucceeded(getId(), itemId_, itemUrl_, data_, state.revision, state.lastEventId,
                                         state.dateExpires, state.dateUpdated);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        log(LogLevel::Error) << "failed parsing item json: " << error.what();
        return reportUnreadable("Failed processing collection item mutation response");
    } catch (const std::exception& error) {
        // Crafting again would use the same const revision_, so if the item has moved on
        // meanwhile, the answer is a 412.
        return retryAfter(error);
    }
}

}  // namespace qrx
