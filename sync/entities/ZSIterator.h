#pragma once

#include <memory>
#include <utility>

#include "foundation/future.h"
#include "sync/core/IZSIterator.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/IZSItemQueryProvider.h"
#include "sync/entities/ZSItemKey.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/errorCodes.h"

namespace qrx {

// Stands on one item of a list or map; each next asks the collection for the
// item after it, which the collection's cache answers without a request
// wherever it can.
template <typename Item>
class ZSIterator final : public IZSIterator<Item> {
public:
    using Provider = IZSItemQueryProvider<Item>;
    using Result = ZSOperationResult<std::shared_ptr<IZSIterator<Item>>>;

    // The iterator on the first item from the cursor (an empty one: from the
    // first item in the order). The end of the collection fails with code
    // 1402; any other failure comes through as the provider gave it, so a
    // failed request never looks like the end.
    static future<Result> createAsyncInternal(ZSQueryOrder order, unsigned pageSize, const ZSItemId& from,
                                              bool inclusive, std::shared_ptr<Provider> provider) {
        future<typename Provider::Result> first = queryItemsInOrder(*provider, order, from, pageSize, inclusive);
        return first.then([order, pageSize, provider](const typename Provider::Result& result) {
            if (!result.success) {
                if (result.error.code != error_codes::kNoMoreItems) return Result::fromError(result.error);
                return Result::fromError(ZErrorInfo(0, error_codes::kNoMoreItems, result.error.message));
            }
            return Result::fromValue(std::make_shared<ZSIterator>(order, pageSize, result.value, provider));
        });
    }

    ZSIterator(ZSQueryOrder order, unsigned pageSize, Item item, std::shared_ptr<Provider> provider)
        : order_(order),
          pageSize_(pageSize),
          item_(std::move(item)),
          cursor_(itemCursor(*item_)),
          provider_(std::move(provider)) {}

    Item current() const override { return item_; }

    future<Result> next() override { return createAsyncInternal(order_, pageSize_, cursor_, false, provider_); }

private:
    const ZSQueryOrder order_;
    const unsigned pageSize_;
    const Item item_;
    const ZSItemId cursor_;
    const std::shared_ptr<Provider> provider_;
};

}  // namespace qrx
