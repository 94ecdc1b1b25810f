/*
 * Gives the natives typed access to what stands behind a Java wrapper's handle. The accessors with
 * Ptr in their name return a shared_ptr, which keeps the core object alive while the caller uses
 * it. Those with Context return a plain pointer into native memory that the wrapper's dispose
 * deletes, so it must not be kept beyond the call. A null result has to be expected from both
 * kinds.
 */
#pragma once

#include <jni.h>

#include <memory>

#include "jni/contexts.h"

// The handle accessors of the wrappers, by class. Each logs "<name> detected null obj"
// for a null object; the core-object accessors also "<name> detected null <context>"
// for a handle of 0. Lines go out under the component of the unit that asks.
namespace chat {

namespace component {
// The log names follow the Java classes, while the core types say channel and member: a
// Conversation wrapper leads to a ChannelContext, a Participant to a MemberContext.
inline constexpr char kConversation[] = "Conversation(native)";
inline constexpr char kConversations[] = "Conversations(native)";
inline constexpr char kParticipant[] = "Participant(native)";
inline constexpr char kParticipants[] = "Participants(native)";
inline constexpr char kMessage[] = "Message(native)";
inline constexpr char kMessages[] = "Messages(native)";
inline constexpr char kUser[] = "User(native)";
inline constexpr char kUsers[] = "Users(native)";
// Used by the client creation code for its progress lines; no accessor below has it as a default.
inline constexpr char kChatClient[] = "ChatClient(native)";
inline constexpr char kPaginator[] = "Paginator(native)";
inline constexpr char kChatClientListener[] = "ChatClientListener(native)";
}  // namespace component

// The default component is that of the wrapper's own class. A unit that is handed another class's
// wrapper passes its own component, so the log line points at the unit that asked.
std::shared_ptr<qrx::IZMChannel> getChannelPtrFromNativeHandle(JNIEnv* env, jobject conversation,
                                                               const char* logComponent = component::kConversation);
// Needed where the core object alone is not enough, for instance to delete the context on dispose.
ChannelContext* getChannelContextFromNativeHandle(JNIEnv* env, jobject conversation,
                                                  const char* logComponent = component::kConversation);
// getChannelContextFromNativeHandle, lines included, with ConversationImpl's
// nativeHandle field looked up beforehand.
ChannelContext* channelContextFromHandleField(JNIEnv* env, jobject conversation, jfieldID nativeHandle,
                                              const char* logComponent);
// The conversations wrapper has a context accessor but no shortcut to a core object; callers go
// through the context.
ChannelsContext* getChannelsContextFromNativeHandle(JNIEnv* env, jobject conversations,
                                                    const char* logComponent = component::kConversations);
std::shared_ptr<qrx::IZMessages> getMessagesPtrFromNativeHandle(JNIEnv* env, jobject messages,
                                                                const char* logComponent = component::kMessages);
MessagesContext* getMessagesContextFromNativeHandle(JNIEnv* env, jobject messages,
                                                    const char* logComponent = component::kMessages);
std::shared_ptr<qrx::IZMessage> getMessagePtrFromNativeHandle(JNIEnv* env, jobject message,
                                                              const char* logComponent = component::kMessage);
MessageContext* getMessageContextFromNativeHandle(JNIEnv* env, jobject message,
                                                  const char* logComponent = component::kMessage);
// Leads to the member list of a conversation; getMemberPtrFromNativeHandle below leads to a single
// member. The names differ by one letter, but the return types keep a mix-up from compiling.
std::shared_ptr<qrx::IZMMembers> getMembersPtrFromNativeHandle(JNIEnv* env, jobject participants,
                                                               const char* logComponent = component::kParticipants);
MembersContext* getMembersContextFromNativeHandle(JNIEnv* env, jobject participants,
                                                  const char* logComponent = component::kParticipants);
std::shared_ptr<qrx::IZMember> getMemberPtrFromNativeHandle(JNIEnv* env, jobject participant,
                                                             const char* logComponent = component::kParticipant);
MemberContext* getMemberContextFromNativeHandle(JNIEnv* env, jobject participant,
                                                const char* logComponent = component::kParticipant);
// Returns an empty pointer for a null object or a handle of 0, and the caller decides whether that
// is worth a line of its own.
std::shared_ptr<qrx::IZMUser> getUserPtrFromNativeHandle(JNIEnv* env, jobject user,
                                                         const char* logComponent = component::kUser);
UserContext* getUserContextFromNativeHandle(JNIEnv* env, jobject user, const char* logComponent = component::kUser);
// Leads to the registry of users, not to one user, and expects a Users wrapper: the object is a
// bare jobject, so the compiler cannot check its class.
std::shared_ptr<qrx::IZMUsers> getUsersPtrFromNativeHandle(JNIEnv* env, jobject users,
                                                           const char* logComponent = component::kUsers);
UsersContext* getUsersContextFromNativeHandle(JNIEnv* env, jobject users,
                                              const char* logComponent = component::kUsers);
// As with the conversations wrapper, just the context is on offer here.
PaginatorContext* getPaginatorContextFromNativeHandle(JNIEnv* env, jobject paginator,
                                                      const char* logComponent = component::kPaginator);

}  // namespace chat
