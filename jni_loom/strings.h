#pragma once

#include <jni.h>

#include <string>
#include <string_view>

// Texts between the library (UTF-8) and Java (UTF-16). The VM's modified-UTF-8
// functions are not used. A conversion never throws: each malformed UTF-8 sequence
// and each unpaired surrogate becomes U+FFFD, since an exception escaping a JNI
// export would end the process.
namespace jni_loom {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

// Code points above U+FFFF become surrogate pairs; a byte-order mark is a character
// like any other.
std::u16string utf8ToUtf16(std::string_view text);
// A surrogate pair becomes one four-byte sequence.
std::string utf16ToUtf8(std::u16string_view text);

// A new Java string (local reference).
jstring JavaStringFromStdString(JNIEnv* jni, const std::string& text);
// The text of a Java string; "" for null.
std::string JavaToStdString(JNIEnv* jni, jstring string);

}  // namespace jni_loom
