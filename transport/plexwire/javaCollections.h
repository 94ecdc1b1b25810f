/*
 * Turns C++ containers of strings into Java collections over JNI. The two public functions only
 * choose a class and a failure text; one shared template looks the class up, constructs it empty
 * and adds the texts one by one. A container with no texts therefore gives an empty collection,
 * not null.
 */
#pragma once

#include <jni.h>

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"

namespace qrx::plexwire {

namespace details {

template <typename Strings>
jobject javaCollectionFromStrings(JNIEnv* env, const char* className, const char* addFailure,
                                  const Strings& strings) {
    jclass collectionClass = jni_loom::FindClass(className);
    jmethodID constructor = jni_loom::GetMethodID(env, collectionClass, "<init>", "()V");
    jobject collection = env->NewObject(collectionClass, constructor);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to construct " << className;
    jmethodID add = jni_loom::GetMethodID(env, collectionClass, "add", "(Ljava/lang/Object;)Z");
    for (const auto& text : strings) {
        jstring element = jni_loom::JavaStringFromStdString(env, text);
        // The boolean result is dropped: a set answers false for a duplicate, so "a", "b", "a"
        // gives a list of three but a set of two.
        env->CallBooleanMethod(collection, add, element);
        JNI_LOOM_CHECK_EXCEPTION(env) << addFailure;
        // Freed on each pass, so that a long container does not fill the local reference table.
        env->DeleteLocalRef(element);
    }
    return collection;
}

}  // namespace details

// A new java/util/ArrayList (local reference) of the texts, in container order.
template <typename Strings>
jobject arrayListFromStringList(JNIEnv* env, const Strings& strings) {
    return details::javaCollectionFromStrings(env, "java/util/ArrayList", "Failed to call ArrayList.add", strings);
}

// A new java/util/HashSet (local reference) of the texts.
template <typename Strings>
jobject hashSetFromStringList(JNIEnv* env, const Strings& strings) {
    return details::javaCollectionFromStrings(env, "java/util/HashSet", "Failed to call HashSet.add", strings);
}

}  // namespace qrx::plexwire
