/*
 * Creates a list or map with a POST to the service address and announces the new collection. On a
 * 201, parseResponse() reads the "Location" header and the whole description, then tells the
 * registry the new sid, and last the observer. Unique name, purpose and context are not read back
 * from the reply but passed on from the members that craftRequest() sent.
 */
#include "sync/activities/ZSCollectionCreateActivity.h"

#include <exception>
#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/CollectionDescription.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

namespace {
// Shared by both handlers of parseResponse(), so that an unreadable reply is reported with the
// same text whatever was thrown.
const char* const kUnreadable = "Failed parsing collection create response";
}

ZSCollectionCreateActivity::ZSCollectionCreateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                       std::shared_ptr<AbstractExecutor> executor,
                                                       std::weak_ptr<ZSRegistry> registry,
                                                       std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
                                                       int objectType, optional<std::string> uniqueName,
                                                       optional<std::string> purpose,
                                                       optional<nlohmann::json> collectionContext,
                                                       std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionCreateActivity"),
      objectType_(objectType),
      uniqueName_(std::move(uniqueName)),
      purpose_(std::move(purpose)),
      context_(std::move(collectionContext)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionCreateActivity::craftRequest() {
    try {
        // The path is added to the configured text as it is, a trailing '/'
        // of the address included.
        const ZUri address(serviceAddressText(getConfiguration()) + std::string(collectionPath(objectType_)));
        // Unique name, purpose and context go to the body builder as optionals, so an absent value
        // stays distinct from an empty one.
        const std::string body = buildCollectionCreateBody(uniqueName_, purpose_, context_, ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection create request");
    }
}

int ZSCollectionCreateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    // Only 201 counts as created; a 200 that is no retry status is a failure too.
    if (status != 201) return kFailure;
    // The collection exists once the service accepted it: whatever goes wrong
    // reading the reply, sending the request again would create another. So
    // every failure is reported and the activity ends as done.
    try {
        const std::string url = getHeaderValue(response->headers, "Location");
        // The description is read in full before anyone is told, so a reply without, say, "links"
        // leaves both registry and observer without a sid.
        const CollectionDescription description = CollectionDescription::read(parseJsonInput(body));
        // The registry is held weakly: lock() keeps it alive for the call, and if it is gone the
        // step is skipped and the observer still hears of the collection. The "this->" is needed
        // because the new variable already hides the method of the same name in its own
        // initializer.
        if (std::shared_ptr<ZSRegistry> registry = this->registry().lock()) {
            registry->onEntityCreated(getId(), description.sid);
        }
        // The empty braces are the items, since a new collection has none to pass on. The lambda
        // captures locals by reference and must run before they go out of scope.
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionOpened(getId(), description.sid, uniqueName_, url, description.itemsUrl,
                                        description.contextUrl, context_, description.revision, purpose_,
                                        description.lastEventId, {}, description.dateExpires,
                                        description.dateUpdated);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        log(LogLevel::Error) << "failed parsing response json: " << error.what();
        return finishUnreadable(kUnreadable);
    } catch (const std::exception& error) {
        // Takes what is not a JSON error, including an exception from onEntityCreated() after the
        // reply was read well. It ends through finishUnreadable() as well, not through the
        // retryAfter() that the context activities use.
        log(LogLevel::Warning) << "Exception: " << error.what();
        return finishUnreadable(kUnreadable);
    }
}

}  // namespace qrx
