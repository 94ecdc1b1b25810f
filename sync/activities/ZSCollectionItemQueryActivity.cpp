#include "sync/activities/ZSCollectionItemQueryActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/collectionItems.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

namespace {

std::string orderText(ZSQueryOrder order) {
    switch (order) {
        case ZSQueryOrder::Ascending:
            return "asc";
        case ZSQueryOrder::Descending:
            return "desc";
    }
    return {};
}

// A page token: only a text counts, anything else is no token.
optional<std::string> token(const nlohmann::json& meta, const char* key) {
    if (!meta.is_object()) return {};
    const auto found = meta.find(key);
    if (found == meta.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

}  // namespace

ZSCollectionItemQueryActivity::ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                             std::shared_ptr<AbstractExecutor> executor,
                                                             std::weak_ptr<ZSRegistry> registry,
                                                             std::weak_ptr<IZSCollectionActivityObserver> observer,
                                                             int id, int objectType, std::string itemsUrl,
                                                             ZSItemId itemId, int32_t pageSize)
    : ZSCollectionItemQueryActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer),
                                    id, "ZSCollectionItemQueryActivity(1)", objectType, std::move(itemsUrl),
                                    kItemQuery, std::move(itemId), ZSQueryOrder::Ascending, pageSize, true) {}

ZSCollectionItemQueryActivity::ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                             std::shared_ptr<AbstractExecutor> executor,
                                                             std::weak_ptr<ZSRegistry> registry,
                                                             std::weak_ptr<IZSCollectionActivityObserver> observer,
                                                             int id, int objectType, std::string itemsUrl,
                                                             ZSQueryOrder order, int32_t pageSize, ZSItemId cursor,
                                                             bool inclusive)
    : ZSCollectionItemQueryActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer),
                                    id, "ZSCollectionItemQueryActivity(2)", objectType, std::move(itemsUrl),
                                    kPageQuery, std::move(cursor), order, pageSize, inclusive) {}

ZSCollectionItemQueryActivity::ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                             std::shared_ptr<AbstractExecutor> executor,
                                                             std::weak_ptr<ZSRegistry> registry,
                                                             std::weak_ptr<IZSCollectionActivityObserver> observer,
                                                             int id, int objectType, std::string itemsUrl,
                                                             ZSQueryOrder order, int32_t pageSize)
    : ZSCollectionItemQueryActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer),
                                    id, "ZSCollectionItemQueryActivity(3)", objectType, std::move(itemsUrl),
                                    kPageQuery, ZSItemId{}, order, pageSize, true) {}

ZSCollectionItemQueryActivity::ZSCollectionItemQueryActivity(
    std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
    std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
    std::string name, int objectType, std::string itemsUrl, Mode mode, ZSItemId itemId, ZSQueryOrder order,
    int32_t pageSize, bool inclusive)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         std::move(name)),
      objectType_(objectType),
      itemsUrl_(std::move(itemsUrl)),
      mode_(mode),
      itemId_(std::move(itemId)),
      order_(order),
      pageSize_(pageSize),
      inclusive_(inclusive) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionItemQueryActivity::craftRequest() {
    try {
        ZUri address(itemsUrl_);
        if (mode_ == kPageQuery) {
            address.addQueryParam("Order", orderText(order_));
            address.addQueryParam("PageSize", std::to_string(pageSize_));
            if (!itemId_.empty()) {
                address.addQueryParam("Bounds", inclusive_ ? "inclusive" : "exclusive");
                address.addQueryParam("From", itemId_.index ? std::to_string(*itemId_.index) : *itemId_.key);
            }
        } else if (mode_ == kItemQuery) {
            if (itemId_.index) {
                address.addQueryParam("Index", std::to_string(*itemId_.index));
            } else if (itemId_.key) {
                address.addQueryParam("Key", *itemId_.key);
            }
        }
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::GET, address, {}, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection query request");
    }
}

int ZSCollectionItemQueryActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const IZSCollectionActivityObserver::Items items = readCollectionItems(reply, objectType_);
        const nlohmann::json& meta = requiredValue(reply, "meta");
        const optional<std::string> previousToken = token(meta, "previous_token");
        const optional<std::string> nextToken = token(meta, "next_token");
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionItemsQueried(getId(), items, order_, previousToken, nextToken);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        log(LogLevel::Error) << "failed parsing query response: " << error.what();
        return finishUnreadable("Failed parsing collection query response");
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
