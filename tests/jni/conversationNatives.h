/*
 * Binds the exported conversation and conversation-list functions to the Java classes
 * ConversationImpl and Conversations. Each of the two functions builds a table of method name,
 * signature and export, and hands it to registerAll, which finds the class, registers the table
 * and checks for a pending exception. They share no state, so either can be called without the
 * other.
 */
#pragma once

#include <jni.h>

#include "jni/ConversationExports.h"
#include "jni/ConversationListExports.h"
#include "tests/jni/javaObjects.h"

// The conversation and conversation-list natives bound to the stand-ins.
namespace chat::testing {

inline void bindConversationNatives(JNIEnv* env) {
    // These three signatures recur in the table below. The first two return nothing to Java: the
    // caller passes a listener along, a StatusListener for an operation without a value or a
    // CallbackListener for a count.
    constexpr char kStatus[] = "(Lcom/zelkor/conversations/StatusListener;)V";
    constexpr char kCount[] = "(Lcom/zelkor/conversations/CallbackListener;)V";
    constexpr char kString[] = "()Ljava/lang/String;";
// Adds the export prefix of this class, so an entry names its method once: getSid becomes the Java
// name "getSid" and the function Java_com_zelkor_conversations_ConversationImpl_getSid. A misspelt
// name thus fails to compile, while a wrong signature shows only when the table is registered.
#define QRX_CONVERSATION(name, signature) \
    QRX_TEST_NATIVE(Java_com_zelkor_conversations_ConversationImpl_, name, signature)
    // Nested Java types are written with a dollar sign, as in Conversation$NotificationLevel, and
    // a native that takes two arguments lists their types without a separator.
    const JNINativeMethod methods[] = {
        QRX_CONVERSATION(getSid, kString),
        QRX_CONVERSATION(getFriendlyName, kString),
        QRX_CONVERSATION(getUniqueName, kString),
        QRX_CONVERSATION(nativeGetAttributes, kString),
        QRX_CONVERSATION(getCreatedBy, kString),
        QRX_CONVERSATION(getDateCreated, kString),
        QRX_CONVERSATION(getDateUpdated, kString),
        QRX_CONVERSATION(getNotificationLevel, "()Lcom/zelkor/conversations/Conversation$NotificationLevel;"),
        QRX_CONVERSATION(getStatus, "()Lcom/zelkor/conversations/Conversation$ConversationStatus;"),
        QRX_CONVERSATION(getSynchronizationStatus, "()Lcom/zelkor/conversations/Conversation$SynchronizationStatus;"),
        QRX_CONVERSATION(getState, "()Lcom/zelkor/conversations/Conversation$ConversationState;"),
        QRX_CONVERSATION(getStateDateUpdatedAsDate, "()Ljava/util/Date;"),
        QRX_CONVERSATION(nativeGetLastMessageDate, kString),
        QRX_CONVERSATION(getLastMessageIndex, "()Ljava/lang/Long;"),
        QRX_CONVERSATION(nativeGetConversationLimits, "()Lcom/zelkor/conversations/ConversationLimits;"),
        QRX_CONVERSATION(chatClient, "()Lcom/zelkor/conversations/ConversationsClient;"),
        QRX_CONVERSATION(nativeGetMessages, "()Lcom/zelkor/conversations/Messages;"),
        QRX_CONVERSATION(nativeGetMembers, "()Lcom/zelkor/conversations/Participants;"),
        QRX_CONVERSATION(nativeSetFriendlyName, "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_CONVERSATION(nativeSetUniqueName, "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_CONVERSATION(nativeSetAttributes, "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_CONVERSATION(nativeSetNotificationLevel,
                         "(Lcom/zelkor/conversations/Conversation$NotificationLevel;"
                         "Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_CONVERSATION(nativeJoin, kStatus),
        QRX_CONVERSATION(nativeLeave, kStatus),
        QRX_CONVERSATION(nativeDestroy, kStatus),
        QRX_CONVERSATION(nativeGetMessagesCount, kCount),
        QRX_CONVERSATION(nativeGetUnconsumedMessagesCount, kCount),
        QRX_CONVERSATION(nativeGetMembersCount, kCount),
        QRX_CONVERSATION(typing, "()V"),
        QRX_CONVERSATION(nativeDispose, "()V"),
    };
#undef QRX_CONVERSATION
    // The number of entries is deduced from the array type, so a native added to the table needs
    // no count changed here.
    registerAll(env, "com/zelkor/conversations/ConversationImpl", methods);
}

inline void bindConversationListNatives(JNIEnv* env) {
// The same scheme with the prefix of the list class. Both macros are undefined after their tables,
// which keeps them out of the files that include this header.
#define QRX_LIST(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_Conversations_, name, signature)
    const JNINativeMethod methods[] = {
        QRX_LIST(nativeGetMembersByIdentity, "(Ljava/lang/String;)Ljava/util/List;"),
        QRX_LIST(nativeGetMyConversations, "()Ljava/util/List;"),
        QRX_LIST(nativeCreateConversation,
                 "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_LIST(nativeGetConversation, "(Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_LIST(nativeDispose, "()V"),
    };
#undef QRX_LIST
    // The Java class named here and the prefix in the macro have to change together, as the
    // compiler cannot compare them.
    registerAll(env, "com/zelkor/conversations/Conversations", methods);
}

}  // namespace chat::testing
