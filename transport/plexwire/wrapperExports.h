/*
 * Declares, with C linkage, the functions through which Java code reports transport events and
 * finished futures to C++. Control runs one way: each returns void, so the Java caller learns
 * nothing of the outcome from a result. A name spells out the Java package, class and method, so a
 * rename on either side has to be made on both.
 */
#pragma once

#include <jni.h>

// The natives of the Java transport classes. Java finds them by these names in
// the loaded library; a host that links the library into its program registers
// them itself.
extern "C" {

// Belongs to JniFuture, unlike the rest, which are natives of PlexwireWrapper. The future is named
// by a number, not by an object reference.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_JniFuture_nativeNotifyCompleted(
    JNIEnv* env, jobject caller, jint futureId, jboolean success, jstring json);

// The wrapper argument is the Java object the method was called on, and it is what leads to the
// bridge.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnecting(JNIEnv* env,
                                                                                                 jobject wrapper);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnected(JNIEnv* env,
                                                                                                jobject wrapper);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyDisconnected(JNIEnv* env,
                                                                                                   jobject wrapper,
                                                                                                   jstring reason);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyNonFatalError(JNIEnv* env,
                                                                                                    jobject wrapper,
                                                                                                    jobject error);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyFatalError(JNIEnv* env,
                                                                                                 jobject wrapper,
                                                                                                 jobject error);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTokenAboutToExpire(
    JNIEnv* env, jobject wrapper);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTokenExpired(JNIEnv* env,
                                                                                                   jobject wrapper);
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTargetedMessageReceived(
    JNIEnv* env, jobject wrapper, jstring messageType, jstring message);
// The length is passed apart from the array, so a partly filled buffer can be handed over: an
// array of 4096 bytes with length 100 delivers its first 100.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyRawDataReceived(
    JNIEnv* env, jobject wrapper, jbyteArray data, jint length);
}
