#pragma once

#include <jni.h>

#include <functional>
#include <memory>

#include "jni/EntityCache.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMChannels.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMUser.h"
#include "messaging/data/IZMUsers.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/IZMessages.h"


// The native contexts behind the Java wrappers' nativeHandle. Each holds its core
// object, so the core object lives as long as its wrapper, and the client context
// the object belongs to (not owned).
namespace chat {

class ClientContext;

template <typename Entity>
struct EntityContext {
    EntityContext(std::shared_ptr<Entity> entity, ClientContext* clientContext)
        : entity(std::move(entity)), clientContext(clientContext) {}

    std::shared_ptr<Entity> entity;
    ClientContext* clientContext;
};

using ChannelsContext = EntityContext<qrx::IZMChannels>;
using MessagesContext = EntityContext<qrx::IZMessages>;
using MessageContext = EntityContext<qrx::IZMessage>;
using MembersContext = EntityContext<qrx::IZMMembers>;
using MemberContext = EntityContext<qrx::IZMember>;
using UserContext = EntityContext<qrx::IZMUser>;
using UsersContext = EntityContext<qrx::IZMUsers>;

// The page request a Paginator carries: it takes nativeRequestNextPage's arguments unread.
using PaginatorContext = std::function<void(JNIEnv*, jstring, jint, jobject)>;

namespace javaClass {
inline constexpr char kConversationImpl[] = "com/zelkor/conversations/ConversationImpl";
inline constexpr char kConversations[] = "com/zelkor/conversations/Conversations";
inline constexpr char kUserImpl[] = "com/zelkor/conversations/UserImpl";
inline constexpr char kUsers[] = "com/zelkor/conversations/Users";
inline constexpr char kParticipantImpl[] = "com/zelkor/conversations/ParticipantImpl";
inline constexpr char kMessages[] = "com/zelkor/conversations/Messages";
inline constexpr char kParticipants[] = "com/zelkor/conversations/Participants";
inline constexpr char kMessageImpl[] = "com/zelkor/conversations/MessageImpl";
}  // namespace javaClass

// A cache whose wrappers, of the given class, each get a new EntityContext.
template <typename Entity>
typename EntityCache<Entity>::Factory entityContextFactory(const char* className) {
    return [className](JNIEnv* env, std::shared_ptr<Entity> entity, ClientContext* clientContext) {
        return newWrapper(env, className, std::make_unique<EntityContext<Entity>>(std::move(entity), clientContext));
    };
}

// One conversation: besides its channel, the caches of its message list, its
// participant list and its messages. Deleting it disposes every wrapper they hold.
struct ChannelContext {
    ChannelContext(std::shared_ptr<qrx::IZMChannel> channel, ClientContext* clientContext)
        : channel(std::move(channel)), clientContext(clientContext) {}

    std::shared_ptr<qrx::IZMChannel> channel;
    ClientContext* clientContext;
    EntityCache<qrx::IZMessages> messagesCache{entityContextFactory<qrx::IZMessages>(javaClass::kMessages)};
    EntityCache<qrx::IZMMembers> participantsCache{entityContextFactory<qrx::IZMMembers>(javaClass::kParticipants)};
    EntityCache<qrx::IZMessage> messageCache{entityContextFactory<qrx::IZMessage>(javaClass::kMessageImpl)};
};

}  // namespace chat
