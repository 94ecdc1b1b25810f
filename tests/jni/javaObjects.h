#pragma once

#include <jni.h>

#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "jni/JniOnLoad.h"
#include "jni/nativeHandles.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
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

// One entry of a table of natives: the export prefix##name bound to the Java method name.
#define QRX_TEST_NATIVE(prefix, name, signature) \
    JNINativeMethod { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(prefix##name) }

// Binds a table of natives to a stand-in class.
template <size_t count>
void registerAll(JNIEnv* env, const char* className, const JNINativeMethod (&methods)[count]) {
    jclass nativeClass = env->FindClass(className);
    env->RegisterNatives(nativeClass, methods, count);
    env->DeleteLocalRef(nativeClass);
    qrx::testing::expectNoException(env);
}

// A new object of a class with a no-argument constructor (local reference).
inline jobject newJavaObject(JNIEnv* env, const char* className) { return constructJava(env, className, "()V"); }

inline jmethodID methodOf(JNIEnv* env, jobject object, const char* name, const char* signature) {
    jclass objectClass = env->GetObjectClass(object);
    jmethodID method = jni_loom::GetMethodID(env, objectClass, name, signature);
    env->DeleteLocalRef(objectClass);
    return method;
}

// Calls of Java methods by name and signature, as the tests make them.
inline jobject callObject(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {
    jmethodID method = methodOf(env, object, name, signature);
    va_list args;
    va_start(args, signature);
    jobject result = env->CallObjectMethodV(object, method, args);
    va_end(args);
    qrx::testing::expectNoException(env);
    return result;
}

inline void callVoid(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {
    jmethodID method = methodOf(env, object, name, signature);
    va_list args;
    va_start(args, signature);
    env->CallVoidMethodV(object, method, args);
    va_end(args);
    qrx::testing::expectNoException(env);
}

inline bool callBoolean(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {
    jmethodID method = methodOf(env, object, name, signature);
    va_list args;
    va_start(args, signature);
    const bool result = env->CallBooleanMethodV(object, method, args);
    va_end(args);
    qrx::testing::expectNoException(env);
    return result;
}

inline bool isInstanceOf(JNIEnv* env, jobject object, const char* className) {
    jclass objectClass = env->FindClass(className);
    const bool instance = env->IsInstanceOf(object, objectClass);
    env->DeleteLocalRef(objectClass);
    return instance;
}

// What a value returned to Java reads as: "null", a date's milliseconds, or its toString.
inline std::string describe(JNIEnv* env, jobject value) {
    if (!value) return "null";
    if (isInstanceOf(env, value, "java/util/Date")) {
        jclass dateClass = env->GetObjectClass(value);
        const jlong time = env->CallLongMethod(value, jni_loom::GetMethodID(env, dateClass, "getTime", "()J"));
        env->DeleteLocalRef(dateClass);
        return std::to_string(time);
    }
    auto text = static_cast<jstring>(callObject(env, value, "toString", "()Ljava/lang/String;"));
    return jni_loom::JavaToStdString(env, text);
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
