/*
 * Removes a stream with a DELETE that carries no body. Both overrides lean on shared helpers and
 * supply only what is particular to streams: the address, the failure text and the observer call.
 */
#include "sync/activities/ZSStreamRemoveActivity.h"

#include <utility>

#include "transport/http/ZNHttpMethod.h"

namespace qrx {

ZSStreamRemoveActivity::ZSStreamRemoveActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                               std::shared_ptr<AbstractExecutor> executor,
                                               std::weak_ptr<ZSRegistry> registry,
                                               std::weak_ptr<IZSStreamActivityObserver> observer, int id,
                                               std::string url)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSStreamRemoveActivity"),
      url_(std::move(url)) {}

std::shared_ptr<ZNHttpRequest> ZSStreamRemoveActivity::craftRequest() {
    return craftBodiless(ZNHttpMethod::DELETE, url_, "Failed crafting stream remove request");
}

int ZSStreamRemoveActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) {
    // The body argument is left unread. The callback is handed over rather than called here, and
    // it passes this activity's id so that the observer can tell which removal finished.
    return parseRemoval(*response, [&](IZSStreamActivityObserver& observer) { observer.onStreamRemoved(getId()); });
}

}  // namespace qrx
