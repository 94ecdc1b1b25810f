/*
 * Converts text between UTF-8 and Java strings by way of UTF-16 units, with the VM only ever
 * handling whole UTF-16 buffers.
 */
#include "jni_loom/strings.h"

#include <algorithm>
#include <vector>

#include "jni_loom/FatalMessage.h"
#include "jni_loom/utf16.h"

namespace jni_loom {

jstring JavaStringFromStdString(JNIEnv* jni, const std::string& text) {
    const std::u16string converted = utf8ToUtf16(text);
    // Room for one unit, so the VM never sees a null buffer for the empty text.
    std::vector<jchar> units(converted.size() + 1);
    // jchar and char16_t are distinct types, so units are copied one by one rather than by casting
    // the pointer.
    std::copy(converted.begin(), converted.end(), units.begin());
    jstring string = jni->NewString(units.data(), static_cast<jsize>(converted.size()));
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during NewString";
    return string;
}

std::string JavaToStdString(JNIEnv* jni, jstring string) {
    if (!string) return std::string();
    const jchar* chars = jni->GetStringChars(string, nullptr);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "Error during GetStringChars";
    const jsize length = jni->GetStringLength(string);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "Error during GetStringLength";
    // The VM's buffer need not be null-terminated, so the length bounds the copy, which must
    // precede the release.
    const std::u16string units(chars, chars + length);
    jni->ReleaseStringChars(string, chars);
    JNI_LOOM_CHECK_EXCEPTION(jni) << "Error during ReleaseStringChars";
    return utf16ToUtf8(units);
}

}  // namespace jni_loom
