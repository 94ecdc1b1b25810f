/*
 * Constructs a Java object by class name and constructor signature, forwarding the variadic
 * arguments to NewObjectV.
 */
#include "jni_loom/newJavaObject.h"

#include <cstdarg>

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/lookups.h"

namespace jni_loom {

jobject newJavaObject(JNIEnv* env, const char* className, const char* signature, ...) {
    jclass objectClass = FindClass(className);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to find class " << className;
    jmethodID constructor = GetMethodID(env, objectClass, "<init>", signature);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to find constructor for class " << className;
    va_list args;
    va_start(args, signature);
    // The VM reads args by the signature alone, so each must have the exact JNI type: "(J)V" needs
    // a jlong, not a plain int.
    jobject object = env->NewObjectV(objectClass, constructor, args);
    va_end(args);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to construct object of class " << className;
    return object;
}

}  // namespace jni_loom
