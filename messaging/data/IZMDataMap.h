#pragma once

#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "foundation/future.h"
#include "messaging/data/IZMDataMapObserver.h"

namespace qrx {

// A synchronised map as the messaging objects use it: keys of remote changes
// and of whole-map queries, items read one at a time.
class IZMDataMap {
public:
    using ItemFuture = future<std::shared_ptr<ZMJson>>;

    virtual ~IZMDataMap() = default;

    // The outcome arrives as onObjectBound or onError.
    virtual void open() = 0;
    // Empty while no map is open.
    virtual std::string getSid() const = 0;
    // Waits on the calling thread for the read: never call it on an executor
    // thread that the read may need (use getItemAsync there). Empty before
    // the open and for a key the map cannot deliver; an exception of the
    // map's future is raised.
    virtual std::shared_ptr<ZMJson> getItem(const std::string& key) = 0;
    // The item when the map holds it, without waiting: empty for a key whose
    // item would have to come from the service. Safe on an executor thread.
    virtual std::shared_ptr<ZMJson> getHeldItem(const std::string& key) = 0;
    virtual void addObserver(const std::weak_ptr<IZMDataMapObserver>& observer) = 0;
    virtual void removeObserver(const std::weak_ptr<IZMDataMapObserver>& observer) = 0;
    // Every key, ascending, in pages: onQueryPage for each but the last,
    // onQueryDone for the last, or onQueryError. Nothing before the open.
    virtual void queryAll(int requestId) = 0;
    // Opens the map when none is open yet.
    virtual void resubscribe() = 0;
    virtual void unsubscribe() = 0;
    // 1, 2, 3, ... unique across threads.
    virtual int nextRequestId() = 0;
    // getItem without the wait: the item, or empty where getItem gives empty
    // or raises. Continuations of the future run on the executor.
    virtual ItemFuture getItemAsync(const std::string& key) = 0;
};

}  // namespace qrx
