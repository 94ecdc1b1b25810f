/*
 * Makes the callbacks that carry a core result to a Java listener. Each one opens a local frame on
 * the thread it runs on, lets reportFailure log the outcome and deliver an error, and calls
 * onSuccess itself only when that returned true.
 */
#include "jni/listenerLambdas.h"

#include "foundation/ZLLogLine.h"
#include "jni/converters.h"
#include "jni_loom/LocalFrame.h"

namespace chat {

namespace {

// Logs the outcome and reports a failure; true when the result succeeded.
bool reportFailure(JNIEnv* env, const ChatListenerWrapper& listener, const char* component, const char* operation,
                   const std::shared_ptr<qrx::IZMResult>& result) {
    // A null result counts as a failure, and callOnError then receives that null.
    const bool succeeded = result && result->isSuccessful();
    qrx::ZLLogLine(qrx::logmodule::kSdk, component, qrx::LogLevel::Debug)
        << operation << (succeeded ? " succeeded. Calling java listener." : " failed. Calling java listener.");
    // The error is delivered here, so a caller that gets false must not call the listener again.
    if (!succeeded) listener.callOnError(env, result);
    return succeeded;
}

}  // namespace

qrx::ZMResultCallback successErrorListenerLambda(const ChatListenerWrapper& listener, const char* component,
                                                 const char* operation) {
    return [listener, component, operation](std::shared_ptr<qrx::IZMResult> result) {
        jni_loom::LocalFrame frame;
        if (reportFailure(frame.env(), listener, component, operation, result)) listener.callOnSuccess();
    };
}

qrx::ZMCallback<qrx::optional<int32_t>> optionalResultListenerLambda(const ChatListenerWrapper& listener,
                                                                     const char* component, const char* operation,
                                                                     int allowNull) {
    return [listener, component, operation, allowNull](std::shared_ptr<qrx::IZMResult> result,
                                                        qrx::optional<int32_t> value) {
        jni_loom::LocalFrame frame;
        if (reportFailure(frame.env(), listener, component, operation, result)) {
            // The boxed Long is a local reference of the frame above, so it has to be used before
            // the frame closes. An absent value is still a success, which may reach Java as null.
            listener.callOnSuccess(javaLongFromOptional(frame.env(), value, allowNull));
        }
    };
}

}  // namespace chat
