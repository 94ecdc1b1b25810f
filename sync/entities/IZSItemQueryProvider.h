#pragma once

#include "foundation/future.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"

namespace qrx {

// A list or a map as the iterator and the paginator read it, one item at a
// time; Item is the shared pointer to the const item record. A successful
// answer always holds the first item in the slot's order at the cursor
// (inclusive) or after it, or the first of all for an empty cursor; the page
// size is that of the page loaded when the service must be asked. No such
// item fails with code 1402; any other failure carries the request's error.
template <typename Item>
class IZSItemQueryProvider {
public:
    using Result = ZSOperationResult<Item>;

    virtual future<Result> queryItemsDescending(ZSItemId from, unsigned pageSize, bool inclusive) = 0;
    virtual future<Result> queryItemsAscending(ZSItemId from, unsigned pageSize, bool inclusive) = 0;
    virtual ~IZSItemQueryProvider() = default;
};

// Every order but ascending reads descending.
template <typename Item>
future<ZSOperationResult<Item>> queryItemsInOrder(IZSItemQueryProvider<Item>& provider, ZSQueryOrder order,
                                                  const ZSItemId& from, unsigned pageSize, bool inclusive) {
    if (order == ZSQueryOrder::Ascending) return provider.queryItemsAscending(from, pageSize, inclusive);
    return provider.queryItemsDescending(from, pageSize, inclusive);
}

}  // namespace qrx
