#pragma once

#include <list>
#include <memory>
#include <string>

#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMUser;
class IZMUserDescriptor;

// The client's registry of users, as the application sees it.
class IZMUsers {
public:
    using UserCallback = ZMCallback<std::shared_ptr<IZMUser>>;
    using DescriptorCallback = ZMCallback<std::shared_ptr<IZMUserDescriptor>>;
    // The result, the next page's token and the page.
    using DescriptorPageCallback = ZMCallback<std::string, std::list<std::shared_ptr<IZMUserDescriptor>>>;

    virtual void getChannelUserDescriptors(const std::string& channelSid, const std::string& pageToken,
                                           DescriptorPageCallback callback) = 0;
    virtual void getUserDescriptor(const std::string& identity, DescriptorCallback callback) = 0;
    // Reads the user's descriptor, then gets or makes the user and subscribes it.
    virtual void getAndSubscribeUser(const std::string& identity, UserCallback callback) = 0;
    // The users of the bounded queue, not the kept ones.
    virtual std::list<std::shared_ptr<IZMUser>> getSubscribedUsers() = 0;
    // The signed-in user; empty before the client kept it.
    virtual std::shared_ptr<IZMUser> getMyUser() = 0;
    virtual ~IZMUsers() = default;
};

}  // namespace qrx
