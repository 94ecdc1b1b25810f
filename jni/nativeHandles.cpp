/*
 * Reads the two fields that tie a Java wrapper to its native context, isDisposed and nativeHandle,
 * and writes the log lines for missing pieces. The handle readers do not look at isDisposed, so
 * checkDisposed has to come first wherever a wrapper may already be disposed.
 */
#include "jni/nativeHandles.h"

#include "foundation/ZLLogLine.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"

namespace chat {

namespace {
constexpr char kCheckDisposedComponent[] = "checkDisposed";

// False, after "<accessor> detected null obj", for a null object.
bool present(jobject object, const char* accessor, const char* component) {
    if (!object) logAccessorWarning(component, accessor, " detected null obj");
    return object != nullptr;
}
}  // namespace

bool checkDisposed(JNIEnv* env, jobject object, const char* classLabel, const char* methodName) {
    bool disposed = false;
    {
        // The frame frees the class reference made below. The flag is a plain value declared
        // outside, so it outlives the frame.
        jni_loom::LocalFrame frame(env, 0);
        // The object must not be null: only the handle readers test for that.
        jclass objectClass = jni_loom::GetObjectClass(env, object);
        disposed = jni_loom::GetBooleanField(env, object, jni_loom::GetFieldID(env, objectClass, "isDisposed", "Z"));
    }
    if (!disposed) return false;
    qrx::ZLLogLine(qrx::logmodule::kSdk, kCheckDisposedComponent, qrx::LogLevel::Error)
        << "Attempt to use disposed object in " << classLabel << "#" << methodName;
    return true;
}

jlong readNativeHandle(JNIEnv* env, jobject object, const char* accessor, const char* component) {
    if (!present(object, accessor, component)) return 0;
    jni_loom::LocalFrame frame(env, 0);
    // The lookup starts from the object's own class and also finds a field declared in a
    // superclass. The handle is a number, not a reference, so it survives the frame.
    return jni_loom::GetLongField(env, object, nativeHandleField(env, jni_loom::GetObjectClass(env, object)));
}

jlong readNativeHandle(JNIEnv* env, jobject object, jfieldID nativeHandle, const char* accessor,
                       const char* component) {
    if (!present(object, accessor, component)) return 0;
    // No class reference is made on this path, so it needs no local frame.
    return jni_loom::GetLongField(env, object, nativeHandle);
}

jfieldID nativeHandleField(JNIEnv* env, jclass wrapperClass) {
    return jni_loom::GetFieldID(env, wrapperClass, "nativeHandle", "J");
}

void logAccessorWarning(const char* component, const char* accessor, const char* text) {
    qrx::ZLLogLine(qrx::logmodule::kSdk, component, qrx::LogLevel::Warning) << accessor << text;
}

void logDetectedNull(qrx::LogLevel level, const char* component, const char* symbol, const char* piece) {
    qrx::ZLLogLine(qrx::logmodule::kSdk, component, level) << symbol << " detected null " << piece;
}

}  // namespace chat
