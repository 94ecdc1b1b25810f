/*
 * Pairs PushLocalFrame with PopLocalFrame on the environment kept in jni_, so an object must be
 * destroyed on the thread that made it.
 */
#include "jni_loom/LocalFrame.h"

#include "jni_loom/FatalMessage.h"
#include "jni_loom/jni_loom.h"

namespace jni_loom {

LocalFrame::LocalFrame(JNIEnv* env, jint frameSize) : jni_(env) {
    JNI_LOOM_CHECK(!env->PushLocalFrame(frameSize)) << "Failed to PushLocalFrame";
}

LocalFrame::LocalFrame() : jni_(AttachCurrentThread()) {
    JNI_LOOM_CHECK(!jni_->PushLocalFrame(0)) << "Failed to PushLocalFrame";
}

LocalFrame::~LocalFrame() { jni_->PopLocalFrame(nullptr); }

}  // namespace jni_loom
