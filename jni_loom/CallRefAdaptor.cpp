#include "jni_loom/CallRefAdaptor.h"

#include <cstdarg>

#include "jni_loom/FatalMessage.h"
#include "jni_loom/strings.h"

namespace jni_loom {

namespace {

jobject callObject(JNIEnv* env, jobject object, jmethodID method, va_list args) {
    jobject result = env->CallObjectMethodV(object, method, args);
    JNI_LOOM_CHECK_EXCEPTION(env) << "CallRefAdaptor: Failed to call method " << method;
    return result;
}

}  // namespace

void CallRefAdaptor<void>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    env->CallVoidMethodV(object, method, args);
    va_end(args);
    JNI_LOOM_CHECK_EXCEPTION(env) << "CallRefAdaptor: Failed to call method " << method;
}

int CallRefAdaptor<int>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jint result = env->CallIntMethodV(object, method, args);
    va_end(args);
    JNI_LOOM_CHECK_EXCEPTION(env) << "CallRefAdaptor: Failed to call method " << method;
    return result;
}

bool CallRefAdaptor<bool>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jboolean result = env->CallBooleanMethodV(object, method, args);
    va_end(args);
    JNI_LOOM_CHECK_EXCEPTION(env) << "CallRefAdaptor: Failed to call method " << method;
    return result;
}

std::string CallRefAdaptor<std::string>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    auto result = static_cast<jstring>(callObject(env, object, method, args));
    va_end(args);
    if (!result) return std::string();
    std::string text = JavaToStdString(env, result);
    // Only the text leaves here; a native thread without a frame would keep the string otherwise.
    env->DeleteLocalRef(result);
    return text;
}

jstring CallRefAdaptor<jstring>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    auto result = static_cast<jstring>(callObject(env, object, method, args));
    va_end(args);
    return result;
}

jobjectArray CallRefAdaptor<jobjectArray>::call(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    auto result = static_cast<jobjectArray>(callObject(env, object, method, args));
    va_end(args);
    return result;
}

}  // namespace jni_loom
