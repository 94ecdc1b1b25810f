/*
 * Connects the Java Conversations object to the native list behind its handle. The two queries
 * answer through their return value, whereas creating and fetching a conversation return at once
 * and answer through a listener. nativeDispose deletes the context that the others read, so it has
 * to come last.
 */
#pragma once

#include <jni.h>

// The natives of Conversations, the conversation list of one client.
extern "C" {
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Conversations_nativeGetMembersByIdentity(JNIEnv* env,
                                                                                                jobject thiz,
                                                                                                jstring identity);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Conversations_nativeGetMyConversations(JNIEnv* env,
                                                                                              jobject thiz);
// The three strings share one type, so swapping two of them compiles and links yet fills the wrong
// fields.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Conversations_nativeCreateConversation(
    JNIEnv* env, jobject thiz, jstring friendlyName, jstring uniqueName, jstring attributes, jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Conversations_nativeGetConversation(JNIEnv* env, jobject thiz,
                                                                                        jstring sidOrUniqueName,
                                                                                        jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Conversations_nativeDispose(JNIEnv* env, jobject thiz);
}
