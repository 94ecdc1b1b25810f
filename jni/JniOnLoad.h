#pragma once

#include <jni.h>

#include <array>

namespace chat {

// Every Java class the bindings construct or call by class name, loaded at library
// load on the loading Java thread.
extern const std::array<const char*, 45> kJavaClassNames;

}  // namespace chat

extern "C" {
// JNI_OnLoad is declared by jni.h. This is no VM hook: the Java layer calls it.
JNIEXPORT void JNICALL JNI_Unload();
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeSetLogLevel(JNIEnv* env,
                                                                                             jclass receiver,
                                                                                             jint level);
}
