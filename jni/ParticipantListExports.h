/*
 * Declares the entry points through which the Java class Participants finds, lists, adds and
 * removes its members and lets go of its native side. The names follow JNI's symbol scheme of
 * package, class and method, and C linkage keeps them unmangled, so renaming the Java method or
 * moving the class means renaming the function here as well. The lookups hand an object straight
 * back, while the adds and removes return nothing and take a listener.
 */
#pragma once

#include <jni.h>

// The natives of Participants.
extern "C" {
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetMember(JNIEnv* env, jobject thiz,
                                                                                    jstring identity);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetMemberBySid(JNIEnv* env, jobject thiz,
                                                                                         jstring sid);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetChannel(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetMembersList(JNIEnv* env, jobject thiz);
// Takes a participant object that already exists in Java, where the two adds below start from
// text.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeAdd(JNIEnv* env, jobject thiz,
                                                                           jobject participant, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeAddByIdentity(JNIEnv* env, jobject thiz,
                                                                                     jstring identity,
                                                                                     jstring attributes,
                                                                                     jobject listener);
// Three of the arguments are plain jstring, so the compiler accepts them in any order; keep them
// in step with the order of the Java declaration.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeAddByAddress(JNIEnv* env, jobject thiz,
                                                                                    jstring address,
                                                                                    jstring proxyAddress,
                                                                                    jstring attributes,
                                                                                    jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeRemove(JNIEnv* env, jobject thiz,
                                                                              jobject participant, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeRemoveByIdentity(JNIEnv* env, jobject thiz,
                                                                                        jstring identity,
                                                                                        jobject listener);
// Gets no handle argument, just the wrapper itself.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeDispose(JNIEnv* env, jobject thiz);
}
