/*
 * Declares the native methods through which a Java message object reads and edits its native
 * counterpart. The VM finds them by symbol, which is built from package, class and method name, so
 * a rename on one side alone breaks the link. Getters answer at once, with null or -1 when there
 * is nothing to give; edits and the receipt list answer through a listener. The dispose call
 * deletes the context behind the Java handle and so belongs after the others.
 */
#pragma once

#include <jni.h>

// The natives of MessageImpl.
extern "C" {
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getSid(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getAuthor(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getDateCreated(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getDateUpdated(JNIEnv* env, jobject thiz);
// Null when the native text is empty; the member sid getter follows the same rule.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getLastUpdatedBy(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMessageBody(JNIEnv* env, jobject thiz);
// Returns before the outcome is known; success or failure goes to the listener.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeUpdateMessageBody(JNIEnv* env, jobject thiz,
                                                                                         jstring body,
                                                                                         jobject listener);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetChannelSid(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetChannel(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMemberSid(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMember(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_getMessages(JNIEnv* env, jobject thiz);
// Gives -1 when the message is disposed, absent or has no index.
JNIEXPORT jlong JNICALL Java_com_zelkor_conversations_MessageImpl_getMessageIndex(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetAttributes(JNIEnv* env, jobject thiz);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeUpdateAttributes(JNIEnv* env, jobject thiz,
                                                                                        jstring attributes,
                                                                                        jobject listener);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeDispose(JNIEnv* env, jobject thiz);
// Null when the message has no delivery summary.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetAggregatedDelivery(JNIEnv* env,
                                                                                                jobject thiz);
// On success the listener gets a List, which leaves out null receipts.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetDetailedDeliveryReceiptList(JNIEnv* env,
                                                                                                      jobject thiz,
                                                                                                      jobject listener);
// A null array is taken as an empty one. The answer is a new list of new media objects on each
// call.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMediaByCategories(JNIEnv* env,
                                                                                               jobject thiz,
                                                                                               jobjectArray categories);
// Null means no subject, while an empty one comes back as a String.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetSubject(JNIEnv* env, jobject thiz);
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetContentSid(JNIEnv* env, jobject thiz);
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetConversationsClient(JNIEnv* env,
                                                                                                 jobject thiz);
}
