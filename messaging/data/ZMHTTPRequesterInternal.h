/*
 * Declares the asynchronous reads of channels, users and delivery receipts as an abstract
 * interface. Answers come through callbacks that carry a result beside the value, since the
 * methods return nothing. The list reads work page by page: a page callback hands over a token,
 * which the caller passes as pageToken to the same method to go on.
 */
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

// Declarations are enough here, as the callbacks only hold shared pointers to these types.
class IZMChannelDescriptor;
class IZMDeliveryReceipt;
class IZMUserDescriptor;

// Reads what no sync object holds, cached.
class ZMHTTPRequesterInternal {
public:
    using IntCallback = ZMCallback<optional<int32_t>>;
    using ChannelCallback = ZMCallback<std::shared_ptr<IZMChannelDescriptor>>;
    using UserCallback = ZMCallback<std::shared_ptr<IZMUserDescriptor>>;
    // The result, the next page's token and the page.
    using ChannelPageCallback = ZMCallback<std::string, std::list<std::shared_ptr<IZMChannelDescriptor>>>;
    using UserPageCallback = ZMCallback<std::string, std::list<std::shared_ptr<IZMUserDescriptor>>>;
    using ReceiptPageCallback = ZMCallback<std::string, std::list<std::shared_ptr<IZMDeliveryReceipt>>>;

    virtual ~ZMHTTPRequesterInternal() = default;
    // The optional lets the callback tell a number that is absent from one that is 0.
    virtual void requestPublicChannelIntAttribute(const std::string& attribute, const std::string& channelSid,
                                                  IntCallback callback) = 0;
    virtual void requestUserChannelIntAttribute(const std::string& attribute, const std::string& channelSid,
                                                IntCallback callback) = 0;
    virtual void requestPublicChannelEntry(const std::string& channelSid, ChannelCallback callback) = 0;
    virtual void requestUserChannelList(const std::string& pageToken, ChannelPageCallback callback) = 0;
    // The page token comes first; both parameters are plain strings, so swapped arguments would
    // still compile.
    virtual void requestUserList(const std::string& pageToken, const std::string& channelSid,
                                 UserPageCallback callback) = 0;
    virtual void requestUser(const std::string& identity, UserCallback callback) = 0;
    virtual void requestDeliveryReceiptList(const std::string& pageToken, const std::string& channelSid,
                                            const std::string& messageSid, ReceiptPageCallback callback) = 0;
    // An empty count is distinct from 0, which is a real count.
    virtual void updateChannelCache(const std::string& channelSid, optional<int32_t> unreadCount) = 0;
    virtual void shutdown() = 0;
};

}  // namespace qrx
