#pragma once

#include <jni.h>

#include <memory>
#include <string>

#include "foundation/optional.h"
#include "jni_loom/ListenerWrapper.h"
#include "messaging/data/IZMResult.h"
#include "transport/http/ZErrorInfo.h"

namespace chat {

inline constexpr char kErrorInfoClass[] = "com/zelkor/util/ErrorInfo";
inline constexpr char kErrorListenerSignature[] = "(Lcom/zelkor/util/ErrorInfo;)V";
inline constexpr char kBackupSuccessSignature[] = "(Ljava/lang/Object;)V";
inline constexpr char kNoArgumentSignature[] = "()V";

// A new ErrorInfo(code, message) of a result (local reference); null, after
// "errorInfoFromIZMResultPtr detected null result", for no result. The status
// does not reach Java.
jobject errorInfoFromIZMResultPtr(JNIEnv* env, const std::shared_ptr<qrx::IZMResult>& result);

// A Java listener with onSuccess and onError(ErrorInfo), held for a later call on
// any thread. Each copy holds its own global reference to the listener.
class ChatListenerWrapper : public jni_loom::ListenerWrapper {
public:
    // The listener's typed success method, else its onSuccess(Object).
    ChatListenerWrapper(jobject listener, const char* successSignature)
        : ListenerWrapper(listener, kErrorListenerSignature, "onSuccess", successSignature, kBackupSuccessSignature) {}
    explicit ChatListenerWrapper(const jni_loom::ListenerWrapper& wrapper) : ListenerWrapper(wrapper) {}

    void callOnError(JNIEnv* env, const std::shared_ptr<qrx::IZMResult>& result) const;
    void callOnError(JNIEnv* env, const std::string& message, jint code) const;
    // On any thread: attaches it and opens a local frame itself.
    void callOnError(const qrx::ZErrorInfo& error) const;

private:
    void callOnError(jobject errorInfo) const;
};

}  // namespace chat
