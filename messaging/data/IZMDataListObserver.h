#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZMDataList;

// What the owner of a data list hears, always on the wrapper's strand, and
// only of remote changes. A query's and an addition's calls carry the request
// id they were given. Never deleted through this interface.
class IZMDataListObserver {
public:
    using ListPtr = std::shared_ptr<ZMDataList>;

    // The list is open: getSid, the reads, the queries and addItem now work.
    virtual void onObjectBound(const ListPtr& /*list*/) {}
    // An operation on the list failed, its open included.
    virtual void onError(const ListPtr& /*list*/, const ZErrorInfo& /*error*/) {}
    // The indexes in ascending order, possibly fewer than asked for.
    virtual void onQueryDone(const ListPtr& /*list*/, const std::vector<int64_t>& /*indexes*/, int /*requestId*/) {}
    virtual void onQueryError(const ListPtr& /*list*/, const ZErrorInfo& /*error*/, int /*requestId*/) {}
    // Only a refused addition is told (a successful one arrives as onItemAdded).
    virtual void onItemAddResult(const ListPtr& /*list*/, const ZErrorInfo& /*error*/, int /*requestId*/) {}
    virtual void onItemUpdated(const ListPtr& /*list*/, int64_t /*index*/, const std::string& /*data*/) {}
    virtual void onItemAdded(const ListPtr& /*list*/, int64_t /*index*/) {}
    virtual void onItemRemoved(const ListPtr& /*list*/, int64_t /*index*/) {}
    // getContext shows the new context.
    virtual void onContextUpdated(const ListPtr& /*list*/) {}
    // A value inside the item was replaced or added; told before the item's onItemUpdated.
    virtual void onItemKeyChanged(const ListPtr& /*list*/, int64_t /*index*/, const std::string& /*path*/) {}
    // The subscription was established.
    virtual void onSubscriptionStateChanged() {}

protected:
    ~IZMDataListObserver() = default;
};

}  // namespace qrx
