#pragma once

#include <jni.h>

namespace jni_loom {

// A new object (local reference) of a class of the class reference holder, made with
// the constructor of the given signature and the arguments that follow.
jobject newJavaObject(JNIEnv* env, const char* className, const char* signature, ...);

}  // namespace jni_loom
