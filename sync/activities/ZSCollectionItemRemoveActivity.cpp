#include "sync/activities/ZSCollectionItemRemoveActivity.h"

#include <utility>

#include "sync/activities/getJsonTimestamp.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSCollectionItemRemoveActivity::ZSCollectionItemRemoveActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                               std::shared_ptr<AbstractExecutor> executor,
                                                               std::weak_ptr<ZSRegistry> registry,
                                                               std::weak_ptr<IZSCollectionActivityObserver> observer,
                                                               int id, ZSItemId itemId, std::string itemUrl)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionItemRemoveActivity"),
      itemId_(std::move(itemId)),
      itemUrl_(std::move(itemUrl)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionItemRemoveActivity::craftRequest() {
    return craftBodiless(ZNHttpMethod::DELETE, itemUrl_, "Failed crafting collection item remove request");
}

int ZSCollectionItemRemoveActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    return readReply(body, [&](const nlohmann::json& reply) {
        const int32_t lastEventId = requiredInt32(reply, "last_event_id");
        const optional<int64_t> dateUpdated = getJsonTimestamp(reply, "date_updated");
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionItemRemoved(getId(), itemId_, lastEventId, dateUpdated);
        });
    });
}

}  // namespace qrx
