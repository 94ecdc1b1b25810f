#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/IZSEntityLifetimeObserver.h"
#include "sync/core/IZSSubscriptions.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/IZSItemQueryProvider.h"
#include "sync/entities/ZSEntityBase.h"
#include "sync/entities/ZSEntityCache.h"
#include "sync/entities/ZSItemKey.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/errorCodes.h"

namespace qrx {

// The item cache of a list or a map, and the one-item query its iterators
// and paginators read it through: answered from the cache where its links
// prove the item, failed at once at a known end of the collection, and
// otherwise by one page from the service. The page query is an action of the
// collection's queue whose only waiter is the query's promise; its result
// merges the page into the cache and answers with the page's first item.
//
// The collection (Entity) derives from this instead of from its queue; K is
// its cache's key and QueryPage its page query operation, built from (the
// promise, no metadata, order, page size, the cursor's key, inclusive).
template <typename Entity, typename OperationBase, typename K, typename QueryPage>
class ZSItemQueryProvider : public IZSItemQueryProvider<std::shared_ptr<const typename ZSItemKey<K>::Item>>,
                            public ZSEntityBase<Entity, OperationBase> {
public:
    using Item = std::shared_ptr<const typename ZSItemKey<K>::Item>;
    using Result = ZSOperationResult<Item>;

    ZSItemQueryProvider(std::weak_ptr<AbstractExecutor> executor,
                        std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
                        std::weak_ptr<IZSSubscriptions> subscriptions)
        : ZSEntityBase<Entity, OperationBase>(std::move(executor), std::move(lifetimeObserver),
                                              std::move(subscriptions)),
          itemCache_(std::make_shared<ZSEntityCache<K>>()) {}

    future<Result> queryItemsDescending(ZSItemId from, unsigned pageSize, bool inclusive) override {
        return queryItems(ZSQueryOrder::Descending, from, pageSize, inclusive);
    }
    future<Result> queryItemsAscending(ZSItemId from, unsigned pageSize, bool inclusive) override {
        return queryItems(ZSQueryOrder::Ascending, from, pageSize, inclusive);
    }

protected:
    const std::shared_ptr<ZSEntityCache<K>> itemCache_;

private:
    future<Result> queryItems(ZSQueryOrder order, const ZSItemId& from, unsigned pageSize, bool inclusive) {
        promise<Result> answer(this->executor_);
        future<Result> result = answer.getFuture();
        if (optional<typename ZSEntityCache<K>::KeyedSnapshot> cached =
                itemCache_->lookupItem(from, order, inclusive)) {
            answer.setValue(Result::fromValue(makeItem(cached->first, *cached->second)));
            return result;
        }
        const optional<K>& key = ZSItemKey<K>::of(from);
        if (key && itemCache_->isBoundary(*key, order)) {
            answer.setValue(
                Result::fromError(ZErrorInfo(0, error_codes::kNoMoreItems, ZSItemKey<K>::kReachedLastItemMessage)));
            return result;
        }
        this->addAction(this->makeAction(
            QueryPage(std::move(answer), nullptr, order, pageSize, key, optional<bool>(inclusive)), true));
        return result;
    }
};

}  // namespace qrx
