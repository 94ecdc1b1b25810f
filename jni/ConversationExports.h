/*
 * Gives the Java class com.zelkor.conversations.ConversationImpl its entry points into native
 * code, as C functions that the JVM finds by name. The getters hand a string or an object straight
 * back, while the setters, the membership actions and the counts return void and take a listener
 * as the path for their outcome. No function takes a handle argument, so which conversation is
 * meant can be told only from thiz. C linkage is essential, since a mangled C++ name would not
 * match what the JVM looks up.
 */
#pragma once

#include <jni.h>

// The natives of ConversationImpl.
extern "C" {
// Package, class and method are joined with underscores, so getSid of
// com.zelkor.conversations.ConversationImpl becomes this symbol. Renaming or moving the Java side
// alone still builds, and the first call then throws UnsatisfiedLinkError.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getSid(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getFriendlyName(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getUniqueName(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetAttributes(JNIEnv* env,
                                                                                            jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getCreatedBy(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getDateCreated(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getDateUpdated(JNIEnv* env, jobject thiz);
// The symbol carries no return type, so a Java declaration with a primitive here would still link
// and then misread the reference.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getNotificationLevel(JNIEnv* env,
                                                                                             jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getStatus(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getSynchronizationStatus(JNIEnv* env,
                                                                                                 jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getState(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getStateDateUpdatedAsDate(JNIEnv* env,
                                                                                                  jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetLastMessageDate(JNIEnv* env,
                                                                                                 jobject thiz);
// An object reference can be null, which a jlong could not be, so the signature has room for
// having no index to give.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getLastMessageIndex(JNIEnv* env,
                                                                                            jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetConversationLimits(JNIEnv* env,
                                                                                                    jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_chatClient(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMessages(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMembers(JNIEnv* env, jobject thiz);
// Both name and listener are local references, good only on this thread and until the native
// returns. A definition that answers later has to convert or globally reference them first.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetFriendlyName(JNIEnv* env, jobject thiz,
                                                                                           jstring name,
                                                                                           jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetUniqueName(JNIEnv* env, jobject thiz,
                                                                                         jstring uniqueName,
                                                                                         jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetAttributes(JNIEnv* env, jobject thiz,
                                                                                         jstring attributes,
                                                                                         jobject listener);
// Since level and listener are both plain jobject, exchanging them here and in the definition
// still compiles. Their order has to be checked against the Java declaration by hand.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetNotificationLevel(JNIEnv* env,
                                                                                                jobject thiz,
                                                                                                jobject level,
                                                                                                jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeJoin(JNIEnv* env, jobject thiz,
                                                                                jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeLeave(JNIEnv* env, jobject thiz,
                                                                                 jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeDestroy(JNIEnv* env, jobject thiz,
                                                                                   jobject listener);
// With a void return the count can reach Java only through the listener, so a caller must not
// expect it when the call comes back.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMessagesCount(JNIEnv* env,
                                                                                            jobject thiz,
                                                                                            jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetUnconsumedMessagesCount(
    JNIEnv* env, jobject thiz, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMembersCount(JNIEnv* env, jobject thiz,
                                                                                           jobject listener);
// Takes no listener and returns nothing, so the caller is not told how it went.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_typing(JNIEnv* env, jobject thiz);
// EntityCache::clear calls a wrapper's Java dispose while holding the cache's mutex, which is not
// recursive. Code that runs beneath that call must therefore not go back into the same cache.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeDispose(JNIEnv* env, jobject thiz);
}
