/*
 * Declares the C-linkage entry points through which Java sends, removes and pages through messages
 * and tracks how far they have been consumed. Natives that take a listener return void, so an
 * outcome can reach Java only through that listener, while the plain getters hand back an object
 * directly. The JVM binds natives that are not registered explicitly by symbol name, so package,
 * class and method in each name have to match the Java declaration, and extern "C" keeps C++
 * mangling from altering them.
 */
#pragma once

#include <jni.h>

// The natives of Messages.
extern "C" {
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSendMessage(JNIEnv* env, jobject thiz,
                                                                                jobject options, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeRemoveMessage(JNIEnv* env, jobject thiz,
                                                                                  jobject message, jobject listener);
// The index is a 64-bit jlong while the counts below are 32-bit jint. The JVM passes arguments by
// the Java signature, so a width changed only here would misread them.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetMessageByIndex(JNIEnv* env, jobject thiz,
                                                                                      jlong index, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetMessagesBefore(JNIEnv* env, jobject thiz,
                                                                                      jlong index, jint count,
                                                                                      jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetMessagesAfter(JNIEnv* env, jobject thiz,
                                                                                     jlong index, jint count,
                                                                                     jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetLastMessages(JNIEnv* env, jobject thiz,
                                                                                    jint count, jobject listener);
// Has the same parameter types as the advance variant below, so swapping the two symbols would
// still compile and link.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSetLastConsumedMessageIndexWithResult(
    JNIEnv* env, jobject thiz, jlong index, jobject listener);
// A jobject can be null, which a primitive jlong could not express.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Messages_nativeGetLastConsumedMessageIndex(JNIEnv* env,
                                                                                                   jobject thiz);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeAdvanceLastConsumedMessageIndexWithResult(
    JNIEnv* env, jobject thiz, jlong index, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSetAllMessagesConsumedWithResult(JNIEnv* env,
                                                                                                     jobject thiz,
                                                                                                     jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSetNoMessagesConsumedWithResult(JNIEnv* env,
                                                                                                    jobject thiz,
                                                                                                    jobject listener);
// Takes no listener and returns nothing, so Java gets no outcome from it.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeDispose(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Messages_nativeGetConversationsClient(JNIEnv* env,
                                                                                              jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Messages_nativeGetConversation(JNIEnv* env, jobject thiz);
}
