/*
 * Declares the two entry points that let Java run a Paginator's page request, with a token, a size
 * and a listener, and free the context behind its handle.
 */
#pragma once

#include <jni.h>

// The natives of Paginator.
extern "C" {
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Paginator_nativeRequestNextPage(JNIEnv* env, jobject thiz,
                                                                                     jstring pageToken,
                                                                                     jint pageSize,
                                                                                     jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Paginator_nativeDispose(JNIEnv* env, jobject thiz);
}
