/*
 * Turns native results and errors into Java ErrorInfo objects and passes them to a listener's
 * error method. The public callOnError overloads build the object and end in the private one,
 * which makes the call. Two of them work with the caller's JNIEnv; the one for ZErrorInfo obtains
 * its own.
 */
#include "jni/ChatListenerWrapper.h"

#include "foundation/ZLLogLine.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"

namespace chat {

namespace {

constexpr char kErrorInfoConstructor[] = "(ILjava/lang/String;)V";

jobject newErrorInfo(JNIEnv* env, jint code, const std::string& message) {
    return jni_loom::newJavaObject(env, kErrorInfoClass, kErrorInfoConstructor, code,
                                   jni_loom::JavaStringFromStdString(env, message));
}

}  // namespace

jobject errorInfoFromIZMResultPtr(JNIEnv* env, const std::shared_ptr<qrx::IZMResult>& result) {
    if (!result) {
        qrx::ZLLogLine(qrx::logmodule::kSdk, "ChatUtils(native)", qrx::LogLevel::Warning)
            << "errorInfoFromIZMResultPtr" << " detected null result";
        return nullptr;
    }
    return newErrorInfo(env, result->getCode(), result->getMessage());
}

void ChatListenerWrapper::callOnError(jobject errorInfo) const {
    // Both the listener and its error method must have been resolved. A null errorInfo passes this
    // check, so a null result still reaches Java, as onError(null).
    JNI_LOOM_CHECK(statusListener_ && onError_) << "Invariant violated";
    statusListener_.callById(onError_, errorInfo);
}

void ChatListenerWrapper::callOnError(JNIEnv* env, const std::shared_ptr<qrx::IZMResult>& result) const {
    callOnError(errorInfoFromIZMResultPtr(env, result));
}

void ChatListenerWrapper::callOnError(JNIEnv* env, const std::string& message, jint code) const {
    callOnError(newErrorInfo(env, code, message));
}

void ChatListenerWrapper::callOnError(const qrx::ZErrorInfo& error) const {
    jni_loom::LocalFrame frame;
    callOnError(newErrorInfo(frame.env(), error.code, error.message));
}

}  // namespace chat
