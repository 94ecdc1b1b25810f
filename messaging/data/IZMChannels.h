#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMChannel;
class IZMChannelDescriptor;
class IZMChannelOptions;
class IZMember;

// The user's conversations, as the application uses them.
class IZMChannels {
public:
    using DescriptorList = std::list<std::shared_ptr<IZMChannelDescriptor>>;
    using ChannelList = std::list<std::shared_ptr<IZMChannel>>;
    // The result, the next page's token and the page.
    using PageCallback = ZMCallback<std::string, DescriptorList>;
    using ChannelCallback = ZMCallback<std::shared_ptr<IZMChannel>>;

    virtual void getChannels(const std::string& pageToken, PageCallback callback) = 0;
    virtual ChannelList getUserChannels() = 0;
    virtual ChannelList getUserChannelsSorted(int32_t criterion, int32_t order) = 0;
    // By sid or unique name.
    virtual void getChannel(const std::string& sidOrUniqueName, ChannelCallback callback) = 0;
    virtual void createConversation(std::shared_ptr<IZMChannelOptions> options, ChannelCallback callback) = 0;
    virtual std::list<std::shared_ptr<IZMember>> getMembersByIdentity(const std::string& identity) = 0;
    virtual ~IZMChannels() = default;
};

}  // namespace qrx
