/*
 * Sends a new context for a list or map with a POST and reports the version the collection has
 * afterwards. The stored context_ serves both steps: craftRequest() puts it in the body, and
 * parseResponse() hands the same value to the observer. From the reply come just the revision, the
 * last event id and the update date, all read from the collection's own state.
 */
#include "sync/activities/ZSCollectionContextUpdateActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/collectionContext.h"
#include "sync/activities/getJsonTimestamp.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSCollectionContextUpdateActivity::ZSCollectionContextUpdateActivity(
    std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
    std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
    std::string contextUrl, nlohmann::json collectionContext)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionContextUpdateActivity"),
      objectType_(objectType),
      contextUrl_(std::move(contextUrl)),
      context_(std::move(collectionContext)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionContextUpdateActivity::craftRequest() {
    try {
        const ZUri address = collection_context::address(contextUrl_, objectType_);
        // A context carries no ttl of its own.
        const std::string body = buildDataTtlBody(context_, std::nullopt);
        // This method names no revision, unlike the item mutation with its If-Match, so the update
        // does not depend on the version the caller last saw.
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection context update request");
    }
}

int ZSCollectionContextUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response,
                                                     const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    // A 412 has no outcome of its own here: unless isRetryStatus() claims it, it ends as a failure
    // like other statuses that are not 200.
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        // The object type given at construction picks the state, so it has to match the collection
        // behind contextUrl_.
        const nlohmann::json& state = collection_context::collectionState(reply, objectType_);
        const std::string revision = requiredString(state, "revision");
        const int32_t lastEventId = requiredInt32(state, "last_event_id");
        // The collection's date, not one at the top level of the reply.
        const optional<int64_t> dateUpdated = getJsonTimestamp(state, "date_updated");
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionContextUpdated(getId(), context_, revision, lastEventId, dateUpdated);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        // Malformed JSON and missing or mistyped fields are reported as unreadable; the handler
        // must precede the one for std::exception, its base class.
        log(LogLevel::Error) << "failed parsing context json: " << error.what();
        return reportUnreadable("Failed parsing collection context update response");
    } catch (const std::exception& error) {
        // The members are const, so a request crafted again would carry the same context.
        return retryAfter(error);
    }
}

}  // namespace qrx
