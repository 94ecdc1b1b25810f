#pragma once

#include <memory>
#include <vector>

#include "foundation/future.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// One page of a list's or a map's items; Item is the shared pointer to the
// const item record. A page never changes: each request makes a new one.
template <typename Item>
class IZSPaginator {
public:
    using PageResult = ZSOperationResult<std::shared_ptr<IZSPaginator>>;

    // A copy of the page's items, in the order they were read.
    virtual std::vector<Item> getItems() const = 0;
    virtual bool hasNextPage() const = 0;
    virtual bool hasPreviousPage() const = 0;
    virtual unsigned getPageSize() const = 0;
    // Beyond the known end, fails at once with code 1402.
    virtual future<PageResult> requestNextPage() = 0;
    virtual future<PageResult> requestPreviousPage() = 0;
    virtual ~IZSPaginator() = default;
};

}  // namespace qrx
