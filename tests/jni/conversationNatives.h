#pragma once

#include <jni.h>

#include <cstdarg>
#include <string>

#include "jni/ConversationExports.h"
#include "jni/ConversationListExports.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "tests/support/jvm/JvmEnvironment.h"

// The conversation and conversation-list natives bound to the stand-ins, and calls
// of Java methods as the tests make them.
namespace chat::testing {

#define QRX_NATIVE(prefix, name, signature) \
    JNINativeMethod { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(prefix##name) }

template <size_t count>
void registerAll(JNIEnv* env, const char* className, const JNINativeMethod (&methods)[count]) {
    env->RegisterNatives(jni_loom::FindClass(className), methods, count);
    qrx::testing::expectNoException(env);
}

inline void bindConversationNatives(JNIEnv* env) {
    constexpr char kStatus[] = "(Lcom/zelkor/conversations/StatusListener;)V";
    constexpr char kCount[] = "(Lcom/zelkor/conversations/CallbackListener;)V";
    constexpr char kString[] = "()Ljava/lang/String;";
#define QRX_CONVERSATION(name, signature) QRX_NATIVE(Java_com_zelkor_conversations_ConversationImpl_, name, signature)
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
    registerAll(env, "com/zelkor/conversations/ConversationImpl", methods);
}

inline void bindConversationListNatives(JNIEnv* env) {
#define QRX_LIST(name, signature) QRX_NATIVE(Java_com_zelkor_conversations_Conversations_, name, signature)
    const JNINativeMethod methods[] = {
        QRX_LIST(nativeGetMembersByIdentity, "(Ljava/lang/String;)Ljava/util/List;"),
        QRX_LIST(nativeGetMyConversations, "()Ljava/util/List;"),
        QRX_LIST(nativeCreateConversation,
                 "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_LIST(nativeGetConversation, "(Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_LIST(nativeDispose, "()V"),
    };
#undef QRX_LIST
    registerAll(env, "com/zelkor/conversations/Conversations", methods);
}

#undef QRX_NATIVE

inline jmethodID methodOf(JNIEnv* env, jobject object, const char* name, const char* signature) {
    jclass objectClass = env->GetObjectClass(object);
    jmethodID method = jni_loom::GetMethodID(env, objectClass, name, signature);
    env->DeleteLocalRef(objectClass);
    return method;
}

// A Java method of an object that returns an object (a local reference).
inline jobject callObject(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {
    jmethodID method = methodOf(env, object, name, signature);
    va_list args;
    va_start(args, signature);
    jobject result = env->CallObjectMethodV(object, method, args);
    va_end(args);
    qrx::testing::expectNoException(env);
    return result;
}

inline void callVoid(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {
    jmethodID method = methodOf(env, object, name, signature);
    va_list args;
    va_start(args, signature);
    env->CallVoidMethodV(object, method, args);
    va_end(args);
    qrx::testing::expectNoException(env);
}

inline bool isInstanceOf(JNIEnv* env, jobject object, const char* className) {
    jclass objectClass = env->FindClass(className);
    const bool instance = env->IsInstanceOf(object, objectClass);
    env->DeleteLocalRef(objectClass);
    return instance;
}

// What a value returned to Java reads as: "null", a date's milliseconds, or its toString.
inline std::string describe(JNIEnv* env, jobject value) {
    if (!value) return "null";
    if (isInstanceOf(env, value, "java/util/Date")) {
        jclass dateClass = env->GetObjectClass(value);
        const jlong time = env->CallLongMethod(value, jni_loom::GetMethodID(env, dateClass, "getTime", "()J"));
        env->DeleteLocalRef(dateClass);
        return std::to_string(time);
    }
    auto text = static_cast<jstring>(callObject(env, value, "toString", "()Ljava/lang/String;"));
    return jni_loom::JavaToStdString(env, text);
}

}  // namespace chat::testing
