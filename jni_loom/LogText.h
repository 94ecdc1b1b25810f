#pragma once

#include <cstdint>
#include <ios>
#include <ostream>
#include <type_traits>

namespace jni_loom {

// Tag of every line jni_loom writes to the Android log.
inline constexpr char kLogTag[] = "jni_loom";

namespace details {

// Writes one streamed value of a jni_loom line: pointers (JNI handles, method IDs) in
// hexadecimal with "0x", texts and numbers as themselves.
template <typename T>
void appendLogValue(std::ostream& out, const T& value) {
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
        const auto saved = out.flags();
        out << "0x" << std::hex << reinterpret_cast<uintptr_t>(value);
        out.flags(saved);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out << "0x0";
    } else {
        out << value;
    }
}

}  // namespace details
}  // namespace jni_loom
