#pragma once

#include <jni.h>

#include <string>

// Texts between the library (UTF-8) and Java (UTF-16), converted as by utf16.h (never
// throwing); the VM's modified-UTF-8 functions are not used.
namespace jni_loom {

// A new Java string (local reference).
jstring JavaStringFromStdString(JNIEnv* jni, const std::string& text);
// The text of a Java string; "" for null.
std::string JavaToStdString(JNIEnv* jni, jstring string);

}  // namespace jni_loom
