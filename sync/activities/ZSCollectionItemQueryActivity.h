#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSQueryOrder.h"

namespace qrx {

// Reads items of a list (object type 1) or a map (2) from its items URL: one
// item by its index or key, or a page in either order, from the start or from
// a cursor that the page may include. Further pages are asked for with a new
// cursor, never with the reply's page tokens, which only go to the observer.
class ZSCollectionItemQueryActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    enum Mode : int32_t {
        kItemQuery = 0,
        kPageQuery = 1,
    };

    // One item; the page size is kept but not sent.
    ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                  std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                  std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                                  std::string itemsUrl, ZSItemId itemId, int32_t pageSize);
    // A page from the cursor; an empty cursor starts at the first item in the order.
    ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                  std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                  std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                                  std::string itemsUrl, ZSQueryOrder order, int32_t pageSize, ZSItemId cursor,
                                  bool inclusive);
    // A page from the first item in the order.
    ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                  std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                  std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                                  std::string itemsUrl, ZSQueryOrder order, int32_t pageSize);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    ZSCollectionItemQueryActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                  std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                  std::weak_ptr<IZSCollectionActivityObserver> observer, int id, std::string name,
                                  int objectType, std::string itemsUrl, Mode mode, ZSItemId itemId,
                                  ZSQueryOrder order, int32_t pageSize, bool inclusive);

    const int objectType_;
    const std::string itemsUrl_;
    const Mode mode_;
    const ZSItemId itemId_;  // the item, or the page's cursor
    const ZSQueryOrder order_;
    const int32_t pageSize_;
    const bool inclusive_;
};

}  // namespace qrx
