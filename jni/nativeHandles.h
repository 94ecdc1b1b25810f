#pragma once

#include <jni.h>

#include <memory>
#include <utility>

#include "foundation/LogLevel.h"
#include "jni_loom/handles.h"

// How an export reaches the native context behind a Java wrapper's nativeHandle.
#if defined(__SANITIZE_THREAD__)
#define QRX_HANDLES_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QRX_HANDLES_TSAN 1
#endif
#endif
#ifdef QRX_HANDLES_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace chat {

class ClientContext;

// A context's handle travels to other threads through its Java wrapper, whose safe
// publication orders the context's making before every use. ThreadSanitizer cannot see
// that ordering inside the uninstrumented VM, so making and reading a handle tell it as
// the release and acquire they are; elsewhere both are plain conversions.
inline jlong publishedHandle(void* context) {
#ifdef QRX_HANDLES_TSAN
    if (context) __tsan_release(context);
#endif
    return jni_loom::jlongFromPointer(context);
}

template <typename Context>
Context* receivedHandle(jlong handle) {
    auto* context = jni_loom::pointerFromJlong<Context>(handle);
#ifdef QRX_HANDLES_TSAN
    if (context) __tsan_acquire(context);
#endif
    return context;
}

// True, after the line "Attempt to use disposed object in <label>#<method>", when the
// wrapper was disposed; its handle must then not be read.
bool checkDisposed(JNIEnv* env, jobject object, const char* classLabel, const char* methodName);

// The object's nativeHandle; 0 for a null object, after "<accessor> detected null obj"
// (warning, module "SDK", the given component).
jlong readNativeHandle(JNIEnv* env, jobject object, const char* accessor, const char* component);
// The same with the field looked up beforehand (nativeHandleField of the object's
// class or a superclass), for the callers that read a handle on every event.
jlong readNativeHandle(JNIEnv* env, jobject object, jfieldID nativeHandle, const char* accessor,
                       const char* component);
jfieldID nativeHandleField(JNIEnv* env, jclass wrapperClass);

// "<accessor><text>" at warning level, module "SDK".
void logAccessorWarning(const char* component, const char* accessor, const char* text);

// The export skeleton's line for a missing piece: "<symbol> detected null <piece>".
void logDetectedNull(qrx::LogLevel level, const char* component, const char* symbol, const char* piece);

// A dispose export's end: deletes the wrapper's context, or without one logs
// "<symbol> detected null context" (error).
template <typename Context>
void deleteContext(Context* context, const char* component, const char* symbol) {
    if (!context) return logDetectedNull(qrx::LogLevel::Error, component, symbol, "context");
    delete context;
}

// The context behind the handle, null for a null object or a handle of 0 (no line
// for the handle: a context accessor is silent about it).
template <typename Context>
Context* contextFromNativeHandle(JNIEnv* env, jobject object, const char* accessor, const char* component) {
    return receivedHandle<Context>(readNativeHandle(env, object, accessor, component));
}

// The context behind the handle; null, after "<accessor><nullText>" for a handle of 0.
template <typename Context>
Context* contextOrWarning(JNIEnv* env, jobject object, const char* accessor, const char* component,
                          const char* nullText) {
    Context* context = contextFromNativeHandle<Context>(env, object, accessor, component);
    if (!context && object) logAccessorWarning(component, accessor, nullText);
    return context;
}

// A copy of the context's core object (the given member), empty when there is no context.
template <typename Context, typename Entity>
std::shared_ptr<Entity> entityFromNativeHandle(JNIEnv* env, jobject object, std::shared_ptr<Entity> Context::*member,
                                               const char* accessor, const char* component, const char* nullText) {
    Context* context = contextOrWarning<Context>(env, object, accessor, component, nullText);
    return context ? context->*member : nullptr;
}

// The context's client context, null when there is no context.
template <typename Context>
ClientContext* clientContextOfNativeHandle(JNIEnv* env, jobject object, const char* accessor,
                                           const char* component, const char* nullText) {
    Context* context = contextOrWarning<Context>(env, object, accessor, component, nullText);
    return context ? context->clientContext : nullptr;
}

}  // namespace chat
