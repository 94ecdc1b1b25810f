/*
 * Creates and deletes the JNI global reference a GlobalRef owns, on whichever thread asks.
 */
#include "jni_loom/GlobalRef.h"

namespace jni_loom {

GlobalRef::~GlobalRef() {
    if (ref_) AttachCurrentThread()->DeleteGlobalRef(ref_);
}

void GlobalRef::reset(jobject object) {
    // Self-assignment stops here; going on would delete the reference before NewGlobalRef reads
    // it.
    if (object == ref_) return;
    JNIEnv* env = AttachCurrentThread();
    if (ref_) {
        env->DeleteGlobalRef(ref_);
        ref_ = nullptr;
    }
    if (!object) return;
    ref_ = env->NewGlobalRef(object);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to NewGlobalRef from " << object;
}

}  // namespace jni_loom
