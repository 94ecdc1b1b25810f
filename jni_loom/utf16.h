#pragma once

#include <string>
#include <string_view>

// Conversion between UTF-8 and UTF-16. It never throws: each malformed UTF-8 sequence
// and each unpaired surrogate becomes U+FFFD, since an exception escaping a JNI export
// would end the process.
namespace jni_loom {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

// Code points above U+FFFF become surrogate pairs; a byte-order mark is a character
// like any other.
std::u16string utf8ToUtf16(std::string_view text);
// A surrogate pair becomes one four-byte sequence.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace jni_loom
