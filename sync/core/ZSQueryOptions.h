#pragma once

#include <utility>

#include "sync/core/IZSQueryOptions.h"
#include "sync/core/ZSQueryOrder.h"

namespace qrx {

// Query options as callers fill them in: from the first item in ascending
// order unless told otherwise.
template <typename K>
class ZSQueryOptions final : public IZSQueryOptions<K> {
public:
    ZSQueryOptions() = default;
    ZSQueryOptions(bool hasFrom, K from, ZSQueryOrder order, unsigned pageSize)
        : hasFrom_(hasFrom), from_(std::move(from)), order_(order), pageSize_(pageSize) {}

    bool hasFrom() const override { return hasFrom_; }
    K from() const override { return from_; }
    ZSQueryOrder order() const override { return order_; }
    unsigned pageSize() const override { return pageSize_; }

    void setPageSize(unsigned pageSize) { pageSize_ = pageSize; }

private:
    bool hasFrom_ = false;
    K from_{};
    ZSQueryOrder order_ = ZSQueryOrder::Ascending;
    unsigned pageSize_ = 0;
};

}  // namespace qrx
