#pragma once

#include <list>
#include <memory>
#include <string>

#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMDataMap;

// What the owner of a data map hears, always on the wrapper's strand, and
// only of remote changes. A query's calls carry its request id. Never deleted
// through this interface.
class IZMDataMapObserver {
public:
    using MapPtr = std::shared_ptr<IZMDataMap>;
    using Keys = std::list<std::string>;

    // The map is open: getSid and the reads now work.
    virtual void onObjectBound(const MapPtr& /*map*/) {}
    // An operation on the map failed, its open included.
    virtual void onError(const MapPtr& /*map*/, const ZErrorInfo& /*error*/) {}
    // A page of queryAll with more after it, keys ascending.
    virtual void onQueryPage(const MapPtr& /*map*/, const Keys& /*keys*/, int /*requestId*/) {}
    // The last page of queryAll, possibly empty.
    virtual void onQueryDone(const MapPtr& /*map*/, const Keys& /*keys*/, int /*requestId*/) {}
    virtual void onQueryError(const MapPtr& /*map*/, const ZErrorInfo& /*error*/, int /*requestId*/) {}
    virtual void onItemAdded(const MapPtr& /*map*/, const std::string& /*key*/) {}
    virtual void onItemRemoved(const MapPtr& /*map*/, const std::string& /*key*/) {}
    // The new and the previous data as JSON texts (empty when null).
    virtual void onItemUpdated(const MapPtr& /*map*/, const std::string& /*key*/, const std::string& /*data*/,
                               const std::string& /*previousData*/) {}
    // A value inside the item was replaced or added; told before the item's onItemUpdated.
    virtual void onItemKeyChanged(const MapPtr& /*map*/, const std::string& /*key*/, const std::string& /*path*/) {}
    // The subscription was established.
    virtual void onSubscriptionStateChanged(const MapPtr& /*map*/) {}

protected:
    ~IZMDataMapObserver() = default;
};

}  // namespace qrx
