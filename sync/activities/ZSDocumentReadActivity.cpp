/*
 * Fetches the current data and revision of a document whose url is already known. craftRequest
 * builds a bodiless GET through the shared helper; parseResponse sorts the status, collects the
 * reply in a DocumentState and hands that to the observer. Unlike an open, it tells the registry
 * nothing.
 */
#include "sync/activities/ZSDocumentReadActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

// Keeps the two parts of a reply together, so that an optional of it separates a fully read
// document from an unreadable one.
struct DocumentState {
    nlohmann::json data;
    DocumentRevision version;
};

}  // namespace

using namespace activity_rules;

ZSDocumentReadActivity::ZSDocumentReadActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                               std::shared_ptr<AbstractExecutor> executor,
                                               std::weak_ptr<ZSRegistry> registry,
                                               std::weak_ptr<IZSDocumentActivityObserver> observer, int id,
                                               std::string url)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentReadActivity"),
      url_(std::move(url)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentReadActivity::craftRequest() {
    return craftBodiless(ZNHttpMethod::GET, url_, "Failed crafting document fetch request");
}

int ZSDocumentReadActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        // Filled only once the sid, the data and the revision have all been read; a JSON error in
        // any of them leaves it empty.
        optional<DocumentState> state;
        try {
            const nlohmann::json reply = parseJsonInput(body);
            // Not passed on, but a reply without it is no document.
            requiredString(reply, "sid");
            state = DocumentState{requiredValue(reply, "data"), DocumentRevision::read(reply)};
        } catch (const nlohmann::json::exception& error) {
            log(LogLevel::Warning) << "Failed to parse server response: " << error.what();
        }
        // Reported inside the outer try, so a standard exception thrown by the observer's error
        // callback becomes a retry instead of leaving parseResponse.
        if (!state) return reportUnreadable("Failed parsing document fetch response");
        notifyResult([&](IZSDocumentActivityObserver& observer) {
            const DocumentRevision& version = state->version;
            observer.onDocumentRead(getId(), state->data, version.revision, version.lastEventId, version.dateExpires,
                                    version.dateUpdated);
        });
        return kSuccess;
    } catch (const std::exception& error) {
        // JSON errors from reading the reply were already absorbed by the inner catch, so they
        // fail rather than retry.
        return retryAfter(error);
    }
}

}  // namespace qrx
