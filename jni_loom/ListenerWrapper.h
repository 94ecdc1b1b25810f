#pragma once

#include <jni.h>

#include "jni_loom/GlobalRef.h"

namespace jni_loom {

// A Java listener held for a later callback on any thread: a global reference and the
// method IDs of its success and error methods, looked up once when the wrapper is made
// on the calling Java thread. The success method is looked for in its typed form first,
// then in the generic (backup) form. Copies share nothing but the Java listener.
class ListenerWrapper {
public:
    // A null listener makes an empty wrapper without any JNI call.
    ListenerWrapper(jobject listener, const char* errorSignature, const char* successName, const char* successSignature,
                    const char* backupSuccessSignature);

    // The typed success method, else the backup one. Without a value, a backup method
    // (which takes one object) is passed null.
    void callOnSuccess() const;
    void callOnSuccess(jobject value) const;

    const GlobalRef& statusListener() const { return statusListener_; }
    jmethodID onSuccess() const { return onSuccess_; }
    jmethodID onSuccessBackup() const { return onSuccessBackup_; }
    jmethodID onError() const { return onError_; }

protected:
    GlobalRef statusListener_;
    jmethodID onSuccess_ = nullptr;
    jmethodID onSuccessBackup_ = nullptr;
    jmethodID onError_ = nullptr;

private:
    void checkCallable() const;
};

}  // namespace jni_loom
