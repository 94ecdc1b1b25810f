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
    try {
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::DELETE, ZUri(url_), {}, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting stream remove request");
    }
}

int ZSStreamRemoveActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200 && status != 204) return kFailure;
    notifyResult([&](IZSStreamActivityObserver& observer) { observer.onStreamRemoved(getId()); });
    return kSuccess;
}

}  // namespace qrx
