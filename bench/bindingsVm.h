#pragma once

// The Java VM of the bindings' benchmarks: the tests' stand-ins, jni_loom with the
// library's classes, and no JNI checks (they cost more than a JNI call itself).
#include <jni.h>

#include "jni_loom/ClassReferenceHolder.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace qrx::bench {

// Starts the VM once; the main thread is a Java thread afterwards.
inline JNIEnv* startBindingsVm() {
    auto options = chat::testing::bindingsVm();
    options.checkJni = false;
    static qrx::testing::JvmEnvironment jvm(options);
    jvm.SetUp();
    return qrx::testing::JvmEnvironment::env();
}

// Binds a stand-in's nativeDispose; false when the VM refused.
inline bool bindDispose(JNIEnv* env, const char* className, void(JNICALL* dispose)(JNIEnv*, jobject)) {
    const JNINativeMethod method{const_cast<char*>("nativeDispose"), const_cast<char*>("()V"),
                                 reinterpret_cast<void*>(dispose)};
    return env->RegisterNatives(jni_loom::FindClass(className), &method, 1) == JNI_OK;
}

}  // namespace qrx::bench
