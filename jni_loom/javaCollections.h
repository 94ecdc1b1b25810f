#pragma once

#include <jni.h>

#include <string>
#include <utility>
#include <vector>

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/lookups.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"

// Java collections (local references) of native containers' elements.
namespace jni_loom {

// What becomes of each converted element's local reference once it is added: kept
// in the caller's frame, or deleted, for elements made for the collection alone
// (strings), so that a long container does not fill the frame.
enum class AddedElements { kKept, kDeleted };

// A new collection of a class of the class reference holder, made with its
// no-argument constructor, holding the converted elements added in the container's order.
template <typename Container, typename Converter>
jobject javaCollectionFromList(JNIEnv* env, const char* className, const char* addFailure, const Container& container,
                               Converter&& converter, AddedElements added = AddedElements::kKept) {
    jobject collection = newJavaObject(env, className, "()V");
    jmethodID add = GetMethodID(env, FindClass(className), "add", "(Ljava/lang/Object;)Z");
    for (const auto& element : container) {
        jobject converted = converter(env, element);
        env->CallBooleanMethod(collection, add, converted);
        JNI_LOOM_CHECK_EXCEPTION(env) << addFailure;
        if (added == AddedElements::kDeleted) env->DeleteLocalRef(converted);
    }
    return collection;
}

namespace details {
inline constexpr char kArrayList[] = "java/util/ArrayList";
inline constexpr char kArrayListAddFailure[] = "Failed to call ArrayList.add";
inline jobject javaString(JNIEnv* env, const std::string& text) { return JavaStringFromStdString(env, text); }
}  // namespace details

// A new java/util/ArrayList of the converted elements, in the container's order; the
// elements stay local references of the caller's frame.
template <typename Container, typename Converter>
jobject arrayListFromList(JNIEnv* env, const Container& container, Converter&& converter) {
    return javaCollectionFromList(env, details::kArrayList, details::kArrayListAddFailure, container,
                                  std::forward<Converter>(converter));
}

// A new java/util/ArrayList of the texts, in their order.
inline jobject arrayListFromStringList(JNIEnv* env, const std::vector<std::string>& strings) {
    return javaCollectionFromList(env, details::kArrayList, details::kArrayListAddFailure, strings, details::javaString,
                                  AddedElements::kDeleted);
}

// A new java/util/HashSet of the texts.
template <typename Strings>
jobject hashSetFromStringList(JNIEnv* env, const Strings& strings) {
    return javaCollectionFromList(env, "java/util/HashSet", "Failed to call HashSet.add", strings, details::javaString,
                                  AddedElements::kDeleted);
}

}  // namespace jni_loom
