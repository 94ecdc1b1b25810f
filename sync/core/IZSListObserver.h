#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/core/Context.h"
#include "sync/core/IZSList.h"
#include "sync/core/ListItem.h"
#include "sync/core/ZSSubscriptionState.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a list it opened. The leading flag of a
// change is true when this list's own request made it, false for a remote
// event. A change is told only when it is newer than what the list holds, so
// the echo of an own change usually goes untold. Previous data is null when
// the list held none.
class IZSListObserver {
public:
    // Called by the sync client, not by the list.
    virtual void onOpened(const std::shared_ptr<IZSList>& list) = 0;
    virtual void onItemAdded(bool own, const std::shared_ptr<const tessel::ListItem>& item) = 0;
    virtual void onItemRemoved(bool own, int64_t index, nlohmann::json previousData) = 0;
    virtual void onItemUpdated(bool own, const std::shared_ptr<const tessel::ListItem>& item,
                               nlohmann::json previousData) = 0;
    // Once in the list's life.
    virtual void onRemoved(bool own) = 0;
    virtual void onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context,
                                  nlohmann::json previousData) = 0;
    // A failed operation that reports its errors.
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual void onSubscriptionStateChanged(ZSSubscriptionState /*state*/, const std::string& /*revision*/) {}
    virtual ~IZSListObserver() = default;
};

}  // namespace qrx
