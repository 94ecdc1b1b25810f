#pragma once

#include <jni.h>

#include <vector>

#include "jni/JniOnLoad.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/lookups.h"
#include "tests/support/jvm/JvmEnvironment.h"

// Java stand-ins as the bindings' tests use them.
namespace chat::testing {

// The VM set-up of the tests that link the bindings: jni_loom with the library's classes.
inline qrx::testing::JvmEnvironment::Options bindingsVm() {
    return {true, std::vector<std::string>(kJavaClassNames.begin(), kJavaClassNames.end())};
}

// A new wrapper of a class with a "(J)V" constructor (local reference), on a Java thread.
inline jobject newWrapperObject(JNIEnv* env, const char* className, jlong handle) {
    jclass wrapperClass = env->FindClass(className);
    jobject wrapper = env->NewObject(wrapperClass, jni_loom::GetMethodID(env, wrapperClass, "<init>", "(J)V"), handle);
    env->DeleteLocalRef(wrapperClass);
    return wrapper;
}

inline bool isDisposed(JNIEnv* env, jobject wrapper) {
    jclass wrapperClass = env->GetObjectClass(wrapper);
    const bool disposed = env->GetBooleanField(wrapper, jni_loom::GetFieldID(env, wrapperClass, "isDisposed", "Z"));
    env->DeleteLocalRef(wrapperClass);
    return disposed;
}

inline void markDisposed(JNIEnv* env, jobject wrapper) {
    jclass wrapperClass = env->GetObjectClass(wrapper);
    env->SetBooleanField(wrapper, jni_loom::GetFieldID(env, wrapperClass, "isDisposed", "Z"), JNI_TRUE);
    env->DeleteLocalRef(wrapperClass);
}

// Binds one native method of a stand-in to a function of the test.
inline void bindNative(JNIEnv* env, const char* className, const char* name, const char* signature, void* function) {
    JNINativeMethod method{const_cast<char*>(name), const_cast<char*>(signature), function};
    env->RegisterNatives(jni_loom::FindClass(className), &method, 1);
    qrx::testing::expectNoException(env);
}

}  // namespace chat::testing
