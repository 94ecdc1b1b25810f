/*
 * Gets the context of a list or map with a GET and passes it to the observer. craftRequest()
 * builds the address from the stored URL and object type, and parseResponse() sorts the status
 * before it touches the body. The context is taken from the top level of the reply, while its
 * revision and last event id come from the state that collectionState() finds for the object type.
 */
#include "sync/activities/ZSCollectionContextFetchActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/collectionContext.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSCollectionContextFetchActivity::ZSCollectionContextFetchActivity(
    std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
    std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
    std::string contextUrl)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionContextFetchActivity"),
      objectType_(objectType),
      contextUrl_(std::move(contextUrl)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionContextFetchActivity::craftRequest() {
    try {
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::GET, collection_context::address(contextUrl_, objectType_), {}, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection context fetch request");
    }
}

int ZSCollectionContextFetchActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    // The retry test has to come first, because the next line turns whatever is left, other than
    // 200, into a failure.
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const nlohmann::json& data = requiredValue(reply, "data");
        const nlohmann::json& state = collection_context::collectionState(reply, objectType_);
        const std::string revision = requiredString(state, "revision");
        const int32_t lastEventId = requiredInt32(state, "last_event_id");
        // Each field is read before this call, so a reply that lacks one throws without a partial
        // report. The lambda refers to locals and must run before this method returns.
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionContextFetched(getId(), data, revision, lastEventId);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        // JSON exceptions derive from std::exception, so this handler has to stay above the
        // general one; swapped, a malformed reply would go to retryAfter().
        log(LogLevel::Error) << "failed parsing context json: " << error.what();
        return reportUnreadable("Failed parsing collection context fetch response");
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
