#include "sync/activities/ZSCollectionRemoveActivity.h"

#include <utility>

#include "transport/http/ZNHttpMethod.h"

namespace qrx {

ZSCollectionRemoveActivity::ZSCollectionRemoveActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                       std::shared_ptr<AbstractExecutor> executor,
                                                       std::weak_ptr<ZSRegistry> registry,
                                                       std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
                                                       std::string url)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionRemoveActivity"),
      url_(std::move(url)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionRemoveActivity::craftRequest() {
    try {
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::DELETE, ZUri(url_), {}, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection remove request");
    }
}

int ZSCollectionRemoveActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200 && status != 204) return kFailure;
    notifyResult([&](IZSCollectionActivityObserver& observer) { observer.onCollectionRemoved(getId()); });
    return kSuccess;
}

}  // namespace qrx
