#pragma once

#include <list>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"

namespace qrx {

class IZMChannelDescriptor;
class IZMDeliveryReceipt;
class IZMUserDescriptor;

// A cached page as the requester reads it. Never changed once made, so it is
// read without the cache's lock.
template <typename Item>
class ZMHTTPRequesterCacheListInternal {
public:
    virtual ~ZMHTTPRequesterCacheListInternal() = default;
    virtual const std::string& getNextToken() const = 0;
    virtual const std::list<Item>& getItems() const = 0;
};

using ChannelPageInternal = ZMHTTPRequesterCacheListInternal<std::shared_ptr<IZMChannelDescriptor>>;
using UserPageInternal = ZMHTTPRequesterCacheListInternal<std::shared_ptr<IZMUserDescriptor>>;
using ReceiptPageInternal = ZMHTTPRequesterCacheListInternal<std::shared_ptr<IZMDeliveryReceipt>>;

// The requester's answers for a short time, one table per kind; keys are
// opaque texts. A getter gives null for a missing or expired entry.
class ZMHTTPRequesterCacheInternal {
public:
    using ChannelList = std::list<std::shared_ptr<IZMChannelDescriptor>>;
    using UserList = std::list<std::shared_ptr<IZMUserDescriptor>>;
    using ReceiptList = std::list<std::shared_ptr<IZMDeliveryReceipt>>;

    virtual ~ZMHTTPRequesterCacheInternal() = default;

    // The JSON kinds give the stored object itself: a change to it is a change
    // to the cached entry.
    virtual std::shared_ptr<ZMJson> getPublicChannel(const std::string& key) = 0;
    virtual std::shared_ptr<ZMJson> getUserChannel(const std::string& key) = 0;
    virtual std::shared_ptr<ChannelPageInternal> getUserChannelList(const std::string& key) = 0;
    virtual std::shared_ptr<UserPageInternal> getUserList(const std::string& key) = 0;
    virtual std::shared_ptr<ZMJson> getUser(const std::string& key) = 0;
    virtual std::shared_ptr<ReceiptPageInternal> getDeliveryReceiptList(const std::string& key) = 0;

    virtual void setPublicChannel(const std::string& key, std::shared_ptr<ZMJson> json) = 0;
    virtual void setUserChannel(const std::string& key, std::shared_ptr<ZMJson> json) = 0;
    virtual void setUserChannelList(const std::string& key, const std::string& nextToken,
                                    const ChannelList& items) = 0;
    virtual void setUserList(const std::string& key, const std::string& nextToken, const UserList& items) = 0;
    virtual void setUser(const std::string& key, std::shared_ptr<ZMJson> json) = 0;
    virtual void setDeliveryReceiptList(const std::string& key, const std::string& nextToken,
                                        const ReceiptList& items) = 0;
};

}  // namespace qrx
