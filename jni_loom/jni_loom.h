#pragma once

#include <jni.h>

#include <cstdint>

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

// A native pointer as the 64-bit handle Java keeps: the pointer's value read as a
// signed pointer-sized integer and sign-extended, so on a 32-bit host an address at
// or above 2^31 gives a negative handle.
inline jlong jlongFromPointer(void* pointer) {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(pointer));
}

// The pointer behind a handle made by jlongFromPointer, at the full pointer width.
inline void* pointerFromJlong(jlong handle) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(handle));
}

template <typename T>
T* pointerFromJlong(jlong handle) {
    return static_cast<T*>(pointerFromJlong(handle));
}

// jni_loom's own debug and warning lines are written only while this is on.
void setDebugLogging(bool enabled);
bool debugLogging();

}  // namespace jni_loom
