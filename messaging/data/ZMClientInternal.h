/*
 * Joins the application's client interface with the transport's notification observer, so one
 * object serves both sides. Owned objects fetch settings and collaborators through the getters,
 * and report what happened to them through the event calls, which carry the affected object as a
 * shared pointer. The interface itself keeps no state.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "messaging/data/IZMClient.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/updateKinds.h"
#include "transport/http/IZNPayload.h"
#include "transport/plexwire/INotificationObserver.h"

namespace qrx {

namespace plexwire {
// Declarations are enough because these types appear below only inside smart pointers and
// callbacks; code that calls into the objects needs their full headers.
class IClient;
}

class IZMChannel;
class IZMConversationLimits;
class IZMember;
class IZMessage;
class IZMUser;
class ZMChannelsInternal;
class ZMUsersInternal;

// The messaging client as the objects it owns call it: their shared settings,
// their way to the transport, and the events they raise for the listener.
class ZMClientInternal : public IZMClient, public plexwire::INotificationObserver {
public:
    virtual bool isShuttingDown() = 0;
    // A reference into the client, so copy the weak pointer if it must outlive the client, and
    // lock it before use: the executor may be gone.
    virtual const std::weak_ptr<AbstractExecutor>& getExecutor() = 0;
    // getChannels and getUsers as the core objects need them.
    virtual std::shared_ptr<ZMChannelsInternal> getChannelsInternal() = 0;
    // Empty unless the client is initialised.
    virtual std::shared_ptr<ZMUsersInternal> getUsersInternal() = 0;
    virtual std::shared_ptr<IZMConversationLimits> getConversationLimits() = 0;
    // Milliseconds here, seconds in the next getter. Chrono converts seconds to milliseconds
    // implicitly, but the other way needs a duration_cast.
    virtual std::chrono::milliseconds getCommandTimeout() = 0;
    virtual std::chrono::seconds getConsumptionReportInterval() = 0;
    // Does not keep the transport alive; lock it for each use and handle an empty result.
    virtual std::weak_ptr<plexwire::IClient> getTransport() = 0;
    virtual void fetchUser(const std::string& identity, const std::string& userInfoMapName,
                           ZMCallback<std::shared_ptr<IZMUser>> callback) = 0;

    virtual void onClientSynchronization(ZMClientSynchronization synchronization) = 0;
    // Update events name the kind of change in a second argument; added and deleted events carry
    // the object alone.
    virtual void onUserUpdated(std::shared_ptr<IZMUser> user, ZMUserUpdate update) = 0;
    virtual void onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) = 0;
    virtual void onChannelAdded(std::shared_ptr<IZMChannel> channel) = 0;
    virtual void onChannelDeleted(std::shared_ptr<IZMChannel> channel) = 0;
    virtual void onMemberUpdated(std::shared_ptr<IZMember> member, ZMMemberUpdate update) = 0;
    virtual void onMemberAdded(std::shared_ptr<IZMember> member) = 0;
    virtual void onMemberDeleted(std::shared_ptr<IZMember> member) = 0;
    virtual void onMessageUpdated(std::shared_ptr<IZMessage> message, ZMMessageUpdate update) = 0;
    virtual void onMessageAdded(std::shared_ptr<IZMessage> message) = 0;
    virtual void onMessageDeleted(std::shared_ptr<IZMessage> message) = 0;
    // The conversation is passed beside the member because a member's own getChannel can come back
    // empty.
    virtual void onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) = 0;
    virtual void onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) = 0;
    virtual void onUserSubscribed(std::shared_ptr<IZMUser> user) = 0;
    virtual void onUserUnsubscribed(std::shared_ptr<IZMUser> user) = 0;
    // A message of a registered type that the transport delivered.
    virtual void onNotification(const std::string& messageType, const std::shared_ptr<IZNPayload>& payload) = 0;
};

}  // namespace qrx
