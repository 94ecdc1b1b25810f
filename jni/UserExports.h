/*
 * Declares the entry points behind one Java user object: reading its names, attributes and flags,
 * changing its friendly name and attributes, ending its subscription and releasing its native
 * side. The part of each symbol after the class is the Java method's exact name, so the native
 * prefix on some of them belongs to the Java declaration too.
 */
#pragma once

#include <jni.h>

// The natives of UserImpl.
extern "C" {
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_UserImpl_getFriendlyName(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_UserImpl_getIdentity(JNIEnv* env, jobject thiz);
JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_UserImpl_isOnline(JNIEnv* env, jobject thiz);
JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_UserImpl_isNotifiable(JNIEnv* env, jobject thiz);
JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_UserImpl_isSubscribed(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_UserImpl_nativeGetAttributes(JNIEnv* env, jobject thiz);
// Returns void because the change is answered later through the listener, which sits last in both
// setters.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_nativeSetFriendlyName(JNIEnv* env, jobject thiz,
                                                                                   jstring friendlyName,
                                                                                   jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_nativeUpdateAttributes(JNIEnv* env, jobject thiz,
                                                                                    jstring attributes,
                                                                                    jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_unsubscribe(JNIEnv* env, jobject thiz);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_nativeDispose(JNIEnv* env, jobject thiz);
}
