#pragma once

#include <jni.h>

#include <string>

// Member lookups and field reads. Each takes the caller's environment (it neither
// attaches nor opens a local frame) and ends the process on any failure, so a
// result that comes back is valid.
namespace jni_loom {

jmethodID GetMethodID(JNIEnv* jni, jclass c, const std::string& name, const char* signature);
jfieldID GetFieldID(JNIEnv* jni, jclass c, const char* name, const char* signature);
// A local reference.
jclass GetObjectClass(JNIEnv* jni, jobject object);
// A local reference; a field holding null ends the process.
jobject GetObjectField(JNIEnv* jni, jobject object, jfieldID id);
jlong GetLongField(JNIEnv* jni, jobject object, jfieldID id);
bool GetBooleanField(JNIEnv* jni, jobject object, jfieldID id);

}  // namespace jni_loom
