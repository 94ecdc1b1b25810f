#pragma once

#include <jni.h>

#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

#include "jni/JniOnLoad.h"
#include "jni/nativeHandles.h"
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

// A new object of a stand-in class through the constructor of that signature (local
// reference); the class need not be one the bindings hold.
inline jobject constructJava(JNIEnv* env, const char* className, const char* signature, ...) {
    jclass objectClass = env->FindClass(className);
    va_list args;
    va_start(args, signature);
    jobject object = env->NewObjectV(objectClass, jni_loom::GetMethodID(env, objectClass, "<init>", signature), args);
    va_end(args);
    env->DeleteLocalRef(objectClass);
    qrx::testing::expectNoException(env);
    return object;
}

// Client metadata whose every text is null (local reference).
inline jobject nullClientMetadata(JNIEnv* env) {
    jobject nothing = nullptr;
    return constructJava(env, "com/zelkor/conversations/ConversationsClientImpl$ClientMetadata",
                         "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                         "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                         "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                         nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
                         nothing, nothing);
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

// The nativeDispose calls of the stand-ins bound by bindDispose, by context. Each
// deletes its context, as the bindings' dispose exports do.
class Disposals {
public:
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        countsOf().clear();
    }
    static std::map<const void*, int> counts() {
        std::lock_guard<std::mutex> lock(mutex());
        return countsOf();
    }

    template <typename Context>
    static void JNICALL dispose(JNIEnv* env, jobject self) {
        auto* context = contextFromNativeHandle<Context>(env, self, "dispose", "Test");
        {
            std::lock_guard<std::mutex> lock(mutex());
            ++countsOf()[context];
        }
        delete context;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<const void*, int>& countsOf() {
        static std::map<const void*, int> c;
        return c;
    }
};

// Binds the class's nativeDispose to deleting its Context, recorded in Disposals.
template <typename Context>
void bindDispose(JNIEnv* env, const char* className) {
    bindNative(env, className, "nativeDispose", "()V", reinterpret_cast<void*>(&Disposals::dispose<Context>));
}

}  // namespace chat::testing
