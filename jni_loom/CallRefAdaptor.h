#pragma once

#include <jni.h>

#include <string>

namespace jni_loom {

// Calls an instance method with the JNI call function of one result type; the
// arguments are passed on as a variable argument list. A Java exception thrown by
// the method ends the process.
template <typename R>
struct CallRefAdaptor;

template <>
struct CallRefAdaptor<void> {
    static void call(JNIEnv* env, jobject object, jmethodID method, ...);
};

template <>
struct CallRefAdaptor<int> {
    static int call(JNIEnv* env, jobject object, jmethodID method, ...);
};

template <>
struct CallRefAdaptor<bool> {
    static bool call(JNIEnv* env, jobject object, jmethodID method, ...);
};

// The returned text, or "" when Java returned null.
template <>
struct CallRefAdaptor<std::string> {
    static std::string call(JNIEnv* env, jobject object, jmethodID method, ...);
};

// The local reference as returned, null included (for results where null differs from "").
template <>
struct CallRefAdaptor<jstring> {
    static jstring call(JNIEnv* env, jobject object, jmethodID method, ...);
};

template <>
struct CallRefAdaptor<jobjectArray> {
    static jobjectArray call(JNIEnv* env, jobject object, jmethodID method, ...);
};

}  // namespace jni_loom
