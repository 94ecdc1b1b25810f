/*
 * Declares the entry points of the Java class Users: one fetches a user and answers through a
 * listener, two return their result directly, and one releases the native side held by the
 * wrapper.
 */
#pragma once

#include <jni.h>

// The natives of Users.
extern "C" {
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Users_nativeGetAndSubscribeUser(JNIEnv* env, jobject thiz,
                                                                                     jstring identity,
                                                                                     jobject listener);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Users_getSubscribedUsers(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Users_getMyUser(JNIEnv* env, jobject thiz);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Users_nativeDispose(JNIEnv* env, jobject thiz);
}
