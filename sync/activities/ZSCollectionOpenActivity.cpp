#include "sync/activities/ZSCollectionOpenActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/CollectionDescription.h"
#include "sync/activities/collectionItems.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSCollectionOpenActivity::ZSCollectionOpenActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                   std::shared_ptr<AbstractExecutor> executor,
                                                   std::weak_ptr<ZSRegistry> registry,
                                                   std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
                                                   int objectType, std::string sidOrUniqueName,
                                                   IZSOpenOptions::Strategy strategy)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionOpenActivity"),
      objectType_(objectType),
      id_(std::move(sidOrUniqueName)),
      strategy_(strategy) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionOpenActivity::craftRequest() {
    try {
        ZUri address = serviceAddress(collectionPath(objectType_));
        address.appendPathSegment(id_);
        if (strategy_ == kIncludeItems) address.addQueryParam("Include", "items");
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::GET, address, {}, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection open request", "aborted, ");
    }
}

int ZSCollectionOpenActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const CollectionDescription description = CollectionDescription::read(reply);
        const std::string url = requiredString(reply, "url");
        const optional<std::string> uniqueName = optionalString(reply, "unique_name");
        const optional<std::string> purpose = optionalString(reply, "purpose");
        const IZSCollectionActivityObserver::Items items = readCollectionItems(reply, objectType_);
        if (std::shared_ptr<ZSRegistry> registry = this->registry().lock()) {
            registry->onEntityOpened(getId(), description.sid);
        }
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionOpened(getId(), description.sid, uniqueName, url, description.itemsUrl,
                                        description.contextUrl, std::nullopt, description.revision, purpose,
                                        description.lastEventId, items, description.dateExpires,
                                        description.dateUpdated);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        log(LogLevel::Error) << "failed parsing response json: " << error.what();
        return finishUnreadable("Failed parsing collection open response");
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
