/*
 * Looks up one document by its identifier with a GET and turns the reply into an observer
 * callback. craftRequest appends the identifier to the documents path of the service address;
 * parseResponse sorts the status, reads the body, gives the sid to the registry and then the whole
 * state to the observer. Both are told only after every field has been read, so a broken reply
 * never yields a half-filled document.
 */
#include "sync/activities/ZSDocumentOpenActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSDocumentOpenActivity::ZSDocumentOpenActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                               std::shared_ptr<AbstractExecutor> executor,
                                               std::weak_ptr<ZSRegistry> registry,
                                               std::weak_ptr<IZSDocumentActivityObserver> observer, int id,
                                               std::string sidOrUniqueName)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentOpenActivity"),
      id_(std::move(sidOrUniqueName)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentOpenActivity::craftRequest() {
    try {
        ZUri address = serviceAddress(kDocumentsPath);
        address.appendPathSegment(id_);
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::GET, address, {}, headers);
    } catch (const std::exception& error) {
        // A context that is gone makes serviceAddress throw; the observer then gets the
        // exception's own text and no request is sent.
        return abortCrafting(error, error.what());
    }
}

int ZSDocumentOpenActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    // Must come before the 200 check, which would turn these statuses into kFailure: 503 gives
    // kRetry, 404 gives kFailure.
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const std::string sid = requiredString(reply, "sid");
        const std::string url = requiredString(reply, "url");
        const DocumentRevision state = DocumentRevision::read(reply);
        const nlohmann::json& data = requiredValue(reply, "data");
        const optional<std::string> uniqueName = optionalString(reply, "unique_name");
        // If the registry is gone, the observer is still told and the result stays kSuccess.
        if (std::shared_ptr<ZSRegistry> registry = this->registry().lock()) registry->onEntityOpened(getId(), sid);
        notifyResult([&](IZSDocumentActivityObserver& observer) {
            observer.onDocumentOpened(getId(), sid, uniqueName, url, state.revision, state.lastEventId,
                                      state.dateExpires, state.dateUpdated, data);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception&) {
        // This catch has to precede the one for std::exception, its base class: unreadable JSON
        // fails, while another exception, such as one from the registry call, is retried.
        return reportUnreadable("Failed parsing document open response");
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
