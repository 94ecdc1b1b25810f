/*
 * Lets C++ code call part of the client's JNI entry points directly, by declaring them with C
 * linkage under their exported names. A sequence starts with nativeCreate, whose result is the
 * handle for the calls that take one. The Java object's nativeHandle must hold the same value,
 * because the calls find the context through it. nativeDispose ends the sequence.
 */
#pragma once

#include <jni.h>

// The natives of ConversationsClientImpl that test programs bind themselves.
extern "C" {
// Returns while creation is still going on, so a getter called straight afterwards may still find
// no messaging client and return null.
JNIEXPORT jlong JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeCreate(
    JNIEnv* env, jobject client, jobject clientListener, jobject creationListener, jobject registrationListener,
    jstring token, jobject metadata, jobject options, jstring certificates);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_getConnectionState(JNIEnv* env,
                                                                                                 jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeGetChannels(JNIEnv* env,
                                                                                                jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_getMyIdentity(JNIEnv* env,
                                                                                            jobject thiz);
// A token the transport refuses is reported to this listener and goes no further.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeUpdateToken(JNIEnv* env,
                                                                                             jobject thiz,
                                                                                             jstring token,
                                                                                             jlong handle,
                                                                                             jobject listener);
// Must come before nativeDispose if both are used, as disposal gives up the context.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown(JNIEnv* env, jobject thiz,
                                                                                          jlong handle);
// Shuts the client down itself, so a separate nativeShutdown is not required first.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeDispose(JNIEnv* env, jobject thiz);
// The fcm flag also decides the channel of later nativeHandleNotification calls.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeRegisterToken(JNIEnv* env,
                                                                                               jobject thiz,
                                                                                               jlong handle,
                                                                                               jstring token,
                                                                                               jboolean fcm);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeHandleNotification(JNIEnv* env,
                                                                                                    jobject thiz,
                                                                                                    jlong handle,
                                                                                                    jstring payload);
// Kind 1 ends the calling process, a test program included.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_simulateCrash(JNIEnv* env, jobject thiz,
                                                                                         jint kind);
}
