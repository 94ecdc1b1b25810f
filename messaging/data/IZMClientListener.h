/*
 * Carries the client's events to the application as pure virtual calls, so an implementation must
 * define each of them. Push notifications bring sids and numbers, while changes to users,
 * conversations, messages and participants bring the object itself, and update events add the kind
 * of change. Since events come one at a time, a handler that blocks holds up those behind it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messaging/data/updateKinds.h"

namespace qrx {

class IZMChannel;
class IZMember;
class IZMessage;
class IZMResult;
class IZMUser;

// Receives every event of the messaging client, one at a time, in the order
// the client raised them.
class IZMClientListener {
public:
    virtual void onClientSynchronization(ZMClientSynchronization synchronization) = 0;
    virtual void onError(std::shared_ptr<IZMResult> result) = 0;
    // The index is -1 when the push carried none.
    virtual void onNewMessageNotification(const std::string& channelSid, const std::string& messageSid,
                                          int32_t messageIndex) = 0;
    // Only the sid is known here; IZMChannels::getChannel turns it into a conversation.
    virtual void onAddedToChannelNotification(const std::string& channelSid) = 0;
    virtual void onRemovedFromChannelNotification(const std::string& channelSid) = 0;
    virtual void onBadgeCountNotification(int32_t badgeCount) = 0;
    virtual void onNotificationSubscribed() = 0;
    virtual void onNotificationFailed(std::shared_ptr<IZMResult> result) = 0;
    virtual void onUserUpdated(std::shared_ptr<IZMUser> user, ZMUserUpdate update) = 0;
    virtual void onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) = 0;
    virtual void onChannelAdded(std::shared_ptr<IZMChannel> channel) = 0;
    // The object is still passed after the deletion, so a listener can match it with what it
    // keeps.
    virtual void onChannelDeleted(std::shared_ptr<IZMChannel> channel) = 0;
    virtual void onMessageUpdated(std::shared_ptr<IZMessage> message, ZMMessageUpdate update) = 0;
    virtual void onMessageAdded(std::shared_ptr<IZMessage> message) = 0;
    virtual void onMessageDeleted(std::shared_ptr<IZMessage> message) = 0;
    virtual void onMemberUpdated(std::shared_ptr<IZMember> member, ZMMemberUpdate update) = 0;
    virtual void onMemberAdded(std::shared_ptr<IZMember> member) = 0;
    virtual void onMemberDeleted(std::shared_ptr<IZMember> member) = 0;
    // Match a start with its end by conversation and participant together, since one identity can
    // take part in several conversations.
    virtual void onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) = 0;
    virtual void onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) = 0;
    virtual void onUserSubscribed(std::shared_ptr<IZMUser> user) = 0;
    virtual void onUserUnsubscribed(std::shared_ptr<IZMUser> user) = 0;
    // Public and virtual, so a listener may be deleted through this interface, unlike the data
    // observers.
    virtual ~IZMClientListener() = default;
};

}  // namespace qrx
