#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/core/ZSSubscriptionState.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZSSubscriptions;

// The entity side of subscriptions: every sync entity implements it next to
// IZSEntity, and the subscriptions hold entities only through it.
class ZSSubscribable {
public:
    virtual const std::string& getSid() const = 0;
    // The last event the entity took into account, or -1 when it has none.
    virtual int getLastEventId() const = 0;
    // "document", "list", "map" or "stream".
    virtual const std::string& getObjectType() const = 0;
    virtual void onSubscriptionUpdated(ZSSubscriptionState state) = 0;
    // recordEventId: the event may advance the entity's replay position.
    virtual void onRemoteEvent(const std::string& type, nlohmann::json event, bool recordEventId) = 0;
    virtual void onSubscriptionError(const ZErrorInfo& error) = 0;
    virtual ~ZSSubscribable() = default;

    // How often the subscription was given up for want of a confirmation or
    // reported as interrupted; only grows.
    uint32_t retryCount() const { return retryCount_.load(); }

private:
    friend class ZSSubscriptions;
    std::atomic<uint32_t> retryCount_{0};
};

}  // namespace qrx
