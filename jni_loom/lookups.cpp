/*
 * Wraps JNI lookups and field reads so that a pending Java exception, or a null where a value is
 * required, ends the process with a message. The exception check comes first in each wrapper, so
 * the Java stack trace is logged before the null check can fire.
 */
#include "jni_loom/lookups.h"

#include "jni_loom/FatalMessage.h"
#include "jni_loom/VerboseLogLine.h"

namespace jni_loom {

jmethodID GetMethodID(JNIEnv* jni, jclass c, const std::string& name, const char* signature) {
    jmethodID m = jni->GetMethodID(c, name.c_str(), signature);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during GetMethodID: " << name << signature;
    JNI_LOOM_CHECK(m) << name << signature;
    // A method ID is not a reference: nobody releases it, and it holds while its class stays
    // loaded.
    VerboseLogLine(qrx::platform::LogPriority::Debug) << "Got method ID " << m << " for method " << name << signature;
    return m;
}

jfieldID GetFieldID(JNIEnv* jni, jclass c, const char* name, const char* signature) {
    jfieldID f = jni->GetFieldID(c, name, signature);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during GetFieldID";
    JNI_LOOM_CHECK(f) << name << signature;
    return f;
}

jclass GetObjectClass(JNIEnv* jni, jobject object) {
    jclass c = jni->GetObjectClass(object);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during GetObjectClass";
    JNI_LOOM_CHECK(c) << "GetObjectClass returned NULL";
    return c;
}

jobject GetObjectField(JNIEnv* jni, jobject object, jfieldID id) {
    jobject o = jni->GetObjectField(object, id);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during GetObjectField";
    // Null is an ordinary field value that raises no exception, hence this separate check.
    JNI_LOOM_CHECK(o) << "GetObjectField returned NULL";
    return o;
}

jlong GetLongField(JNIEnv* jni, jobject object, jfieldID id) {
    jlong l = jni->GetLongField(object, id);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during GetLongField";
    return l;
}

bool GetBooleanField(JNIEnv* jni, jobject object, jfieldID id) {
    jboolean b = jni->GetBooleanField(object, id);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during GetBooleanField";
    // Any non-zero jboolean counts as true.
    return b != JNI_FALSE;
}

}  // namespace jni_loom
