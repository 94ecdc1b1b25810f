#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMResult.h"
#include "messaging/data/IZMUsers.h"

namespace qrx {

class IZMUser;

// The user registry as the client and the users drive it.
class ZMUsersInternal : public IZMUsers {
public:
    // Gets or makes the user of the identity and subscribes it; the outcome
    // reaches the callback.
    virtual void fetch(const std::string& identity, const std::string& userInfoMapName,
                       ZMCallback<std::shared_ptr<IZMUser>> callback) = 0;
    // Gets or makes a user kept outside the bounded queue of subscribed users.
    virtual void fetchAndKeep(const std::string& identity, const std::string& userInfoMapName) = 0;
    // Deinitialises every queued and kept user.
    virtual void deinitialize() = 0;
    // The user unsubscribed: it leaves the subscribed users, not the queue.
    virtual void forgetUser(const std::shared_ptr<IZMUser>& user) = 0;
};

}  // namespace qrx
