#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/core/Context.h"
#include "sync/core/IZSMap.h"
#include "sync/core/MapItem.h"
#include "sync/core/ZSSubscriptionState.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a map it opened; the flag and the previous
// data mean what they mean for a list.
class IZSMapObserver {
public:
    // Called by the sync client, not by the map.
    virtual void onOpened(const std::shared_ptr<IZSMap>& map) = 0;
    virtual void onItemAdded(bool own, const std::shared_ptr<const tessel::MapItem>& item) = 0;
    virtual void onItemUpdated(bool own, const std::shared_ptr<const tessel::MapItem>& item,
                               nlohmann::json previousData) = 0;
    virtual void onItemRemoved(bool own, const std::string& key, nlohmann::json previousData) = 0;
    // Once in the map's life.
    virtual void onRemoved(bool own) = 0;
    virtual void onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context,
                                  nlohmann::json previousData) = 0;
    // A failed operation that reports its errors.
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual void onSubscriptionStateChanged(ZSSubscriptionState /*state*/, const std::string& /*revision*/) {}
    virtual ~IZSMapObserver() = default;
};

}  // namespace qrx
