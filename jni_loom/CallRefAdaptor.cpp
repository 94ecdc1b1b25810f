/*
 * Calls Java instance methods with variable arguments, one specialization for each result type.
 * Each gathers its arguments into a va_list and passes it, with the matching JNIEnv function, to
 * checkedCall, which checks for an exception before the result is used. Numbers, booleans and text
 * leave as plain C++ values, while the jstring and jobjectArray versions hand a local reference to
 * the caller.
 */
#include "jni_loom/CallRefAdaptor.h"

#include <cstdarg>
#include <type_traits>

#include "jni_loom/FatalMessage.h"
#include "jni_loom/strings.h"

namespace jni_loom {

namespace {

// One JNI Call<Type>MethodV call, then the check for an exception the method threw.
template <typename Result>
Result checkedCall(JNIEnv* env, Result (JNIEnv::*callV)(jobject, jmethodID, va_list), jobject object, jmethodID method,
                   va_list args) {
    // A void result cannot be stored in a variable, so that case needs its own branch, chosen at
    // compile time.
    if constexpr (std::is_void_v<Result>) {
        (env->*callV)(object, method, args);
        JNI_LOOM_CHECK_EXCEPTION(env) << "CallRefAdaptor: Failed to call method " << method;
    } else {
        Result result = (env->*callV)(object, method, args);
        // After a throw the result has no meaning, so the check stands between the call and the
        // return.
        JNI_LOOM_CHECK_EXCEPTION(env) << "CallRefAdaptor: Failed to call method " << method;
        return result;
    }
}

}  // namespace

void CallRefAdaptor<void>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    // Variable arguments cannot be passed on as they are, hence the V form of the JNI call, which
    // takes a va_list. The function pointer also fixes the Result type.
    checkedCall(env, &JNIEnv::CallVoidMethodV, object, method, args);
    va_end(args);
}

int CallRefAdaptor<int>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    // The result is kept in a local because va_end has to run before the function returns.
    jint result = checkedCall(env, &JNIEnv::CallIntMethodV, object, method, args);
    va_end(args);
    return result;
}

bool CallRefAdaptor<bool>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jboolean result = checkedCall(env, &JNIEnv::CallBooleanMethodV, object, method, args);
    va_end(args);
    return result;
}

std::string CallRefAdaptor<std::string>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    // JNI has one call function for all object results. The cast is unchecked, so the method must
    // be one that returns a String.
    auto result = static_cast<jstring>(checkedCall(env, &JNIEnv::CallObjectMethodV, object, method, args));
    va_end(args);
    // Null leaves here, before the conversion and the release below.
    if (!result) return std::string();
    std::string text = JavaToStdString(env, result);
    // Only the text leaves here; a native thread without a frame would keep the string otherwise.
    env->DeleteLocalRef(result);
    return text;
}

jstring CallRefAdaptor<jstring>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    auto result = static_cast<jstring>(checkedCall(env, &JNIEnv::CallObjectMethodV, object, method, args));
    va_end(args);
    // The reference is the caller's to release, by a local frame or by DeleteLocalRef.
    return result;
}

jobjectArray CallRefAdaptor<jobjectArray>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    // The method must return an array of objects: an int[] is no jobjectArray, and the cast would
    // not notice.
    auto result = static_cast<jobjectArray>(checkedCall(env, &JNIEnv::CallObjectMethodV, object, method, args));
    va_end(args);
    return result;
}

}  // namespace jni_loom
