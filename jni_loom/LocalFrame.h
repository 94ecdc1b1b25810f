#pragma once

#include <jni.h>

namespace jni_loom {

// Pushes a JNI local frame for its scope, so that every local reference made inside
// is released on every way out.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint frameSize);
    // Attaches the calling thread when needed; JNI calls go through operator->.
    LocalFrame();
    ~LocalFrame();

    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

    JNIEnv* operator->() const { return jni_; }
    JNIEnv* env() const { return jni_; }

private:
    JNIEnv* jni_;
};

}  // namespace jni_loom
