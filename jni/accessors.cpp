/*
 * Generates the handle accessors from two macros, so that they differ only in types and names. The
 * context form returns the context behind a wrapper's handle; the entity form goes one step
 * further and returns a shared_ptr to the core object stored in that context. The reading and the
 * null checks are left to the templates of nativeHandles.h.
 */
#include "jni/accessors.h"

#include "jni/nativeHandles.h"

namespace chat {

// Stringizing the accessor's own name keeps the log text in step with the function when it is
// renamed.
#define QRX_CONTEXT_ACCESSOR(name, Context)                                 \
    Context* name(JNIEnv* env, jobject object, const char* logComponent) { \
        return contextFromNativeHandle<Context>(env, object, #name, logComponent); \
    }
// contextName must be a string literal, since it is joined to the text before it at compile time:
// "userContext" gives " detected null userContext".
#define QRX_ENTITY_ACCESSOR(name, Context, member, Entity, contextName)                                     \
    std::shared_ptr<Entity> name(JNIEnv* env, jobject object, const char* logComponent) {                  \
        return entityFromNativeHandle(env, object, &Context::member, #name, logComponent,                  \
                                      " detected null " contextName);                                      \
    }

// ChannelContext keeps its core object in channel while the other contexts use entity, which is
// why the macro takes the member's name.
QRX_ENTITY_ACCESSOR(getChannelPtrFromNativeHandle, ChannelContext, channel, qrx::IZMChannel, "channelContext")
QRX_CONTEXT_ACCESSOR(getChannelContextFromNativeHandle, ChannelContext)
QRX_CONTEXT_ACCESSOR(getChannelsContextFromNativeHandle, ChannelsContext)
QRX_ENTITY_ACCESSOR(getMessagesPtrFromNativeHandle, MessagesContext, entity, qrx::IZMessages, "messagesContext")
QRX_CONTEXT_ACCESSOR(getMessagesContextFromNativeHandle, MessagesContext)
QRX_ENTITY_ACCESSOR(getMessagePtrFromNativeHandle, MessageContext, entity, qrx::IZMessage, "messageContext")
QRX_CONTEXT_ACCESSOR(getMessageContextFromNativeHandle, MessageContext)
QRX_ENTITY_ACCESSOR(getMembersPtrFromNativeHandle, MembersContext, entity, qrx::IZMMembers, "membersContext")
QRX_CONTEXT_ACCESSOR(getMembersContextFromNativeHandle, MembersContext)
QRX_ENTITY_ACCESSOR(getMemberPtrFromNativeHandle, MemberContext, entity, qrx::IZMember, "memberContext")
QRX_CONTEXT_ACCESSOR(getMemberContextFromNativeHandle, MemberContext)
QRX_ENTITY_ACCESSOR(getUserPtrFromNativeHandle, UserContext, entity, qrx::IZMUser, "userContext")
QRX_CONTEXT_ACCESSOR(getUserContextFromNativeHandle, UserContext)
QRX_ENTITY_ACCESSOR(getUsersPtrFromNativeHandle, UsersContext, entity, qrx::IZMUsers, "usersContext")
QRX_CONTEXT_ACCESSOR(getUsersContextFromNativeHandle, UsersContext)
QRX_CONTEXT_ACCESSOR(getPaginatorContextFromNativeHandle, PaginatorContext)

ChannelContext* channelContextFromHandleField(JNIEnv* env, jobject conversation, jfieldID nativeHandle,
                                              const char* logComponent) {
    // Passes the name of the regular accessor, so the log does not show which of the two routes
    // was taken.
    return receivedHandle<ChannelContext>(
        readNativeHandle(env, conversation, nativeHandle, "getChannelContextFromNativeHandle", logComponent));
}

#undef QRX_CONTEXT_ACCESSOR
#undef QRX_ENTITY_ACCESSOR

}  // namespace chat
