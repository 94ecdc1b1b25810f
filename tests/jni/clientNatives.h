/*
 * Registers the exported client functions as the native methods of the Java class
 * ConversationsClientImpl, so that a Java call to one of them lands in the bindings' own code. A
 * table pairs the Java method names and signatures with their exports, and a single
 * RegisterNatives call binds the whole table.
 */
#pragma once

#include <jni.h>

#include "jni/clientExports.h"
#include "tests/jni/conversationNatives.h"

// The client natives bound to the ConversationsClientImpl stand-in.
namespace chat::testing {

inline void bindClientNatives(JNIEnv* env) {
// The one name serves twice: as a string it is the method looked up in the Java class, and pasted
// to the prefix it is the export. So getMyIdentity is bound to
// Java_com_zelkor_conversations_ConversationsClientImpl_getMyIdentity.
#define QRX_CLIENT(name, signature)                                                               \
    JNINativeMethod {                                                                             \
        const_cast<char*>(#name), const_cast<char*>(signature),                                   \
            reinterpret_cast<void*>(Java_com_zelkor_conversations_ConversationsClientImpl_##name) \
    }
    // A signature has to match the Java declaration exactly, return type included; otherwise
    // RegisterNatives raises NoSuchMethodError.
    const JNINativeMethod methods[] = {
        QRX_CLIENT(nativeCreate,
                   "(Lcom/zelkor/conversations/ConversationsClientListener;"
                   "Lcom/zelkor/conversations/CallbackListener;Lcom/zelkor/conversations/StatusListener;"
                   "Ljava/lang/String;Lcom/zelkor/conversations/ConversationsClientImpl$ClientMetadata;"
                   "Lcom/zelkor/conversations/ConversationsClientImpl$Properties;Ljava/lang/String;)J"),
        QRX_CLIENT(getConnectionState, "()Lcom/zelkor/conversations/ConversationsClient$ConnectionState;"),
        QRX_CLIENT(getMyIdentity, "()Ljava/lang/String;"),
        QRX_CLIENT(nativeGetChannels, "()Lcom/zelkor/conversations/Conversations;"),
        QRX_CLIENT(nativeUpdateToken, "(Ljava/lang/String;JLcom/zelkor/conversations/StatusListener;)V"),
        QRX_CLIENT(nativeShutdown, "(J)V"),
        QRX_CLIENT(nativeDispose, "()V"),
        QRX_CLIENT(nativeRegisterToken, "(JLjava/lang/String;Z)V"),
        QRX_CLIENT(simulateCrash, "(I)V"),
    };
#undef QRX_CLIENT
    // Not among the classes the bindings hold.
    jclass clientClass = env->FindClass("com/zelkor/conversations/ConversationsClientImpl");
    env->RegisterNatives(clientClass, methods, sizeof(methods) / sizeof(methods[0]));
    env->DeleteLocalRef(clientClass);
    // A failed registration leaves a Java exception pending, so this check stands in for the
    // unread return value of RegisterNatives.
    qrx::testing::expectNoException(env);
}

}  // namespace chat::testing
