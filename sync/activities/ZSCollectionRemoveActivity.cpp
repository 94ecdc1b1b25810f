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
    return craftBodiless(ZNHttpMethod::DELETE, url_, "Failed crafting collection remove request");
}

int ZSCollectionRemoveActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) {
    return parseRemoval(*response,
                        [&](IZSCollectionActivityObserver& observer) { observer.onCollectionRemoved(getId()); });
}

}  // namespace qrx
