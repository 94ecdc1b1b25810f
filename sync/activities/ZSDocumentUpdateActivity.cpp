/*
 * Overwrites a document by posting new data and a ttl to its url. It sets no revision header, so
 * the request itself does not depend on which revision the service holds. The stored data serves
 * twice: craftRequest puts it in the body, and parseResponse passes it to the observer beside the
 * revision, last event id and dates read from the reply.
 */
#include "sync/activities/ZSDocumentUpdateActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSDocumentUpdateActivity::ZSDocumentUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                   std::shared_ptr<AbstractExecutor> executor,
                                                   std::weak_ptr<ZSRegistry> registry,
                                                   std::weak_ptr<IZSDocumentActivityObserver> observer, int id,
                                                   std::string url, nlohmann::json data,
                                                   std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentUpdateActivity"),
      url_(std::move(url)),
      data_(std::move(data)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentUpdateActivity::craftRequest() {
    try {
        const ZUri address(url_);
        // Built inside the try, so an exception over the data or the ttl ends the activity with an
        // error report and nothing is sent.
        const std::string body = buildDataTtlBody(data_, ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting document update request");
    }
}

int ZSDocumentUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const DocumentRevision state = DocumentRevision::read(reply);
        notifyResult([&](IZSDocumentActivityObserver& observer) {
            // The data given here is what was sent; the reply is read only for its revision state.
            observer.onDocumentUpdated(getId(), state.revision, state.lastEventId, data_, state.dateExpires,
                                       state.dateUpdated);
        });
        return kSuccess;
    } catch (const std::exception& error) {
        // Takes JSON errors too, as they derive from std::exception: a 200 with a broken body
        // gives kRetry here, where the open and read activities give kFailure.
        return retryAfter(error);
    }
}

}  // namespace qrx
