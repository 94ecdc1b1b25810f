#pragma once

#include <jni.h>

#include <cstdint>

namespace jni_loom {

// A native pointer as the 64-bit handle Java keeps: the pointer's value read as a
// signed pointer-sized integer and sign-extended, so on a 32-bit host an address at
// or above 2^31 gives a negative handle.
inline jlong jlongFromPointer(void* pointer) { return static_cast<jlong>(reinterpret_cast<intptr_t>(pointer)); }

// The pointer behind a handle made by jlongFromPointer, at the full pointer width.
inline void* pointerFromJlong(jlong handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }

template <typename T>
T* pointerFromJlong(jlong handle) {
    return static_cast<T*>(pointerFromJlong(handle));
}

}  // namespace jni_loom
