/*
 * Looks up a Java listener's callback methods once and later calls the success one through the
 * global reference. The constructor tries the typed signature, falls back to the backup one, and
 * ends the process if neither success form or no onError exists. Method IDs stay usable across
 * threads, so later calls repeat no lookup.
 */
#include "jni_loom/ListenerWrapper.h"

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/VerboseLogLine.h"

namespace jni_loom {

ListenerWrapper::ListenerWrapper(jobject listener, const char* errorSignature, const char* successName,
                                 const char* successSignature, const char* backupSuccessSignature) {
    if (!listener) return;
    LocalFrame localFrame;
    statusListener_.reset(listener);

    jclass listenerClass = localFrame->GetObjectClass(listener);
    JNI_LOOM_CHECK_EXCEPTION(localFrame) << "ListenerWrapper: Failed to find listener class";

    onSuccess_ = localFrame->GetMethodID(listenerClass, successName, successSignature);
    // The exception is saved and cleared first, because IsInstanceOf and a second GetMethodID must
    // not run with one pending.
    if (localFrame->ExceptionCheck()) {
        jthrowable xcp = localFrame->ExceptionOccurred();
        localFrame->ExceptionClear();
        if (localFrame->IsInstanceOf(xcp, FindClass("java/lang/NoSuchMethodError"))) {
            // A failed backup lookup leaves its own exception pending for the check below.
            onSuccessBackup_ = localFrame->GetMethodID(listenerClass, successName, backupSuccessSignature);
        } else {
            VerboseLogLine(qrx::platform::LogPriority::Debug) << "Rethrowing original exception";
            // Makes the exception pending again, so the check after the warnings describes it and
            // ends the process.
            JNI_LOOM_CHECK_EQ(0, localFrame->Throw(xcp)) << "Unable to rethrow original exception";
        }
    }
    if (!onSuccess_ && !onSuccessBackup_) {
        VerboseLogLine(qrx::platform::LogPriority::Warn)
            << "ListenerWrapper default onSuccess" << successSignature << " not found";
        VerboseLogLine(qrx::platform::LogPriority::Warn)
            << "ListenerWrapper backup onSuccess" << backupSuccessSignature << " not found";
    }
    JNI_LOOM_CHECK_EXCEPTION(localFrame) << "ListenerWrapper: Failed to find listener onSuccess method";

    onError_ = localFrame->GetMethodID(listenerClass, "onError", errorSignature);
    JNI_LOOM_CHECK_EXCEPTION(localFrame) << "ListenerWrapper: Failed to find listener onError method";
}

// A wrapper made from a null listener fails here, so callers test statusListener() before calling
// back.
void ListenerWrapper::checkCallable() const {
    JNI_LOOM_CHECK(statusListener_ && (onSuccess_ || onSuccessBackup_)) << "Invariant violated";
}

void ListenerWrapper::callOnSuccess() const {
    checkCallable();
    if (onSuccess_) {
        // Passes no argument, so the typed signature must take none when this overload is used.
        statusListener_.callById(onSuccess_);
    } else {
        statusListener_.callById(onSuccessBackup_, static_cast<jobject>(nullptr));
    }
}

void ListenerWrapper::callOnSuccess(jobject value) const {
    checkCallable();
    statusListener_.callById(onSuccess_ ? onSuccess_ : onSuccessBackup_, value);
}

}  // namespace jni_loom
