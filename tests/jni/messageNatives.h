/*
 * Connects the Java native methods of Messages and MessageImpl to the exported C++ functions by
 * building one table of names, descriptors and functions per class and handing it to registerAll.
 * The two functions are independent of each other, but a test has to call the one for a class
 * before Java code or a wrapper reaches that class's natives.
 */
#pragma once

#include <jni.h>

#include "jni/MessageExports.h"
#include "jni/MessagesExports.h"
#include "tests/jni/conversationNatives.h"

// The message and message-collection natives bound to the stand-ins.
namespace chat::testing {

inline void bindMessagesNatives(JNIEnv* env) {
// Supplies the class part of the exported symbol, so a row gives just the method: nativeDispose is
// joined to the prefix ending in Messages_. The macro is undefined after the table to keep the
// prefix local to it.
#define QRX_MESSAGES(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_Messages_, name, signature)
    // JNI matches a native by name and exact descriptor, so a row has to change together with the
    // Java declaration. In (JIL...;)V the arguments are a long, an int and a listener, and nothing
    // is returned. The last consumed index comes back as a boxed Long, which unlike a plain J can
    // be null.
    const JNINativeMethod methods[] = {
        QRX_MESSAGES(
            nativeSendMessage,
            "(Lcom/zelkor/conversations/Messages$MessageOptions;Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeRemoveMessage,
                     "(Lcom/zelkor/conversations/MessageImpl;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_MESSAGES(nativeGetMessageByIndex, "(JLcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeGetMessagesBefore, "(JILcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeGetMessagesAfter, "(JILcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeGetLastMessages, "(ILcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeSetLastConsumedMessageIndexWithResult, "(JLcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeGetLastConsumedMessageIndex, "()Ljava/lang/Long;"),
        QRX_MESSAGES(nativeAdvanceLastConsumedMessageIndexWithResult,
                     "(JLcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeSetAllMessagesConsumedWithResult, "(Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeSetNoMessagesConsumedWithResult, "(Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGES(nativeGetConversationsClient, "()Lcom/zelkor/conversations/ConversationsClient;"),
        QRX_MESSAGES(nativeGetConversation, "()Lcom/zelkor/conversations/Conversation;"),
        QRX_MESSAGES(nativeDispose, "()V"),
    };
#undef QRX_MESSAGES
    // This class and the prefix in the macro above must name the same Java class, as the rows
    // carry functions of that prefix alone.
    registerAll(env, "com/zelkor/conversations/Messages", methods);
}

inline void bindMessageNatives(JNIEnv* env) {
    // The table stores pointers to these arrays, not copies, so they must stay alive until
    // registerAll has read it.
    constexpr char kString[] = "()Ljava/lang/String;";
    constexpr char kEdit[] = "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V";
#define QRX_MESSAGE(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_MessageImpl_, name, signature)
    // Some names carry the native prefix and others, such as getSid, do not. Both forms are part
    // of the Java method name and of the exported symbol, so neither can be evened out here alone.
    const JNINativeMethod methods[] = {
        QRX_MESSAGE(getSid, kString),
        QRX_MESSAGE(getAuthor, kString),
        QRX_MESSAGE(getDateCreated, kString),
        QRX_MESSAGE(getDateUpdated, kString),
        QRX_MESSAGE(getLastUpdatedBy, kString),
        QRX_MESSAGE(nativeGetMessageBody, kString),
        QRX_MESSAGE(nativeUpdateMessageBody, kEdit),
        QRX_MESSAGE(nativeGetChannelSid, kString),
        QRX_MESSAGE(nativeGetChannel, "()Lcom/zelkor/conversations/Conversation;"),
        QRX_MESSAGE(nativeGetMemberSid, kString),
        QRX_MESSAGE(nativeGetMember, "()Lcom/zelkor/conversations/Participant;"),
        QRX_MESSAGE(getMessages, "()Lcom/zelkor/conversations/Messages;"),
        QRX_MESSAGE(getMessageIndex, "()J"),
        QRX_MESSAGE(nativeGetAttributes, kString),
        QRX_MESSAGE(nativeUpdateAttributes, kEdit),
        QRX_MESSAGE(nativeDispose, "()V"),
        QRX_MESSAGE(nativeGetAggregatedDelivery, "()Lcom/zelkor/conversations/AggregatedDeliveryReceipt;"),
        QRX_MESSAGE(nativeGetDetailedDeliveryReceiptList, "(Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_MESSAGE(nativeGetMediaByCategories, "([Ljava/lang/String;)Ljava/util/List;"),
        QRX_MESSAGE(nativeGetSubject, kString),
        QRX_MESSAGE(nativeGetContentSid, kString),
        QRX_MESSAGE(nativeGetConversationsClient, "()Lcom/zelkor/conversations/ConversationsClient;"),
    };
#undef QRX_MESSAGE
    registerAll(env, "com/zelkor/conversations/MessageImpl", methods);
}

}  // namespace chat::testing
