/*
 * Deletes a document at its url and reports the removal by activity id alone. Both steps rest on
 * shared helpers: craftBodiless builds the DELETE, and parseRemoval sorts the status and calls the
 * observer.
 */
#include "sync/activities/ZSDocumentRemoveActivity.h"

#include <utility>

#include "transport/http/ZNHttpMethod.h"

namespace qrx {

ZSDocumentRemoveActivity::ZSDocumentRemoveActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                   std::shared_ptr<AbstractExecutor> executor,
                                                   std::weak_ptr<ZSRegistry> registry,
                                                   std::weak_ptr<IZSDocumentActivityObserver> observer, int id,
                                                   std::string url)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentRemoveActivity"),
      url_(std::move(url)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentRemoveActivity::craftRequest() {
    return craftBodiless(ZNHttpMethod::DELETE, url_, "Failed crafting document remove request");
}

// The body is ignored, since a 204 carries none. Both 200 and 204 lead to onDocumentRemoved and
// kSuccess, 429 gives kRetry, and 404 gives kFailure without the callback.
int ZSDocumentRemoveActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) {
    return parseRemoval(*response, [&](IZSDocumentActivityObserver& observer) { observer.onDocumentRemoved(getId()); });
}

}  // namespace qrx
