/*
 * Declares the entry points through which Java reads one participant's fields, reaches its
 * conversation and user, and changes or removes it. Getters answer at once and use null for a
 * missing participant or value, while updates, the user subscription and removal return void and
 * report through a listener. Each call finds its participant through the handle of the Java
 * object, so disposing, which deletes the context behind that handle, belongs last.
 */
#pragma once

#include <jni.h>

// The natives of ParticipantImpl.
extern "C" {
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getSid(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getIdentity(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getDateCreated(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getDateUpdated(JNIEnv* env, jobject thiz);
// Gives the participant's type as text, unlike nativeGetChannel, which returns the conversation
// object.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getChannel(JNIEnv* env, jobject thiz);
// A boxed Long, so that null can stand for no index and stay distinct from index 0.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetLastConsumedMessageIndex(JNIEnv* env,
                                                                                                        jobject thiz);
JNIEXPORT jstring JNICALL
Java_com_zelkor_conversations_ParticipantImpl_nativeGetLastConsumptionTimestamp(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetAttributes(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetChannel(JNIEnv* env, jobject thiz);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeUpdateAttributes(JNIEnv* env, jobject thiz,
                                                                                           jstring attributes,
                                                                                           jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetAndSubscribeUser(JNIEnv* env,
                                                                                              jobject thiz,
                                                                                              jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeRemove(JNIEnv* env, jobject thiz,
                                                                                 jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeDispose(JNIEnv* env, jobject thiz);
}
