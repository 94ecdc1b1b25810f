#pragma once

#include <jni.h>

#include "jni_loom/CallRefAdaptor.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/jni_loom.h"

namespace jni_loom {

// Owns one JNI global reference (or nothing). Each copy owns its own reference to the
// same Java object. Usable and destructible on any thread: the thread is attached when
// it needs an environment. Not synchronised: one object must not be changed on one
// thread while another uses it.
class GlobalRef {
public:
    GlobalRef() = default;
    // Any kind of reference, or null (which makes no JNI call).
    explicit GlobalRef(jobject object) { reset(object); }
    GlobalRef(const GlobalRef& other) { reset(other.ref_); }
    GlobalRef& operator=(const GlobalRef& other) {
        reset(other.ref_);
        return *this;
    }
    ~GlobalRef();

    // Drops the held reference and holds a new one to object (or nothing). Given the
    // very reference held, nothing changes.
    void reset(jobject object = nullptr);

    jobject get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

    // Calls an instance method found by name and signature; R is one of the result
    // types of CallRefAdaptor.
    template <typename R = void, typename... Args>
    R call(const char* name, const char* signature, Args... args) const {
        JNIEnv* env = AttachCurrentThread();
        jclass objectClass = env->GetObjectClass(ref_);
        JNI_LOOM_CHECK_EXCEPTION(env) << "GlobalRef.call: Failed to find object class";
        jmethodID method = env->GetMethodID(objectClass, name, signature);
        JNI_LOOM_CHECK_EXCEPTION(env) << "GlobalRef.call: Failed to find method ID";
        env->DeleteLocalRef(objectClass);
        return CallRefAdaptor<R>::call(env, ref_, method, args...);
    }

    // Calls a void instance method by a method ID looked up before.
    template <typename... Args>
    void callById(jmethodID method, Args... args) const {
        CallRefAdaptor<void>::call(AttachCurrentThread(), ref_, method, args...);
    }

private:
    jobject ref_ = nullptr;
};

}  // namespace jni_loom
