#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMResult.h"

namespace qrx {

// A user the client follows: its identity, names and reachability, kept up to
// date while it is subscribed. Getters give copies taken under the user's lock.
class IZMUser {
public:
    using SubscribeCallback = ZMCallback<std::shared_ptr<IZMUser>>;

    virtual void subscribe(SubscribeCallback callback) = 0;
    virtual void unsubscribe() = 0;
    virtual bool isSubscribed() const = 0;
    virtual std::string getFriendlyName() const = 0;
    // JSON text.
    virtual std::string getAttributes() const = 0;
    virtual std::string getIdentity() const = 0;
    virtual bool isOnline() const = 0;
    virtual bool isNotifiable() const = 0;
    // The new value arrives later, through the user-info map.
    virtual void setFriendlyName(const std::string& friendlyName, ZMResultCallback callback) = 0;
    virtual void setAttributes(const std::string& attributes, ZMResultCallback callback) = 0;
    virtual ~IZMUser() = default;
};

}  // namespace qrx
