#pragma once

#include <jni.h>

namespace jni_loom {

// Keeps the process's one Java VM (called once, from JNI_OnLoad, on the loading
// thread) and prepares the per-thread environment key. Returns JNI_VERSION_1_6, or -1
// when the calling thread has no environment.
jint InitGlobalJniVariables(JavaVM* jvm);

// The calling thread's environment, or null when the thread is not attached.
JNIEnv* GetEnv();

// The calling thread's environment; a native thread is attached on its first call
// (as "<thread name> - <thread id>") and detached when it ends. Never null.
JNIEnv* AttachCurrentThread();

// jni_loom's own debug and warning lines are written only while this is on.
void setDebugLogging(bool enabled);
bool debugLogging();

}  // namespace jni_loom
