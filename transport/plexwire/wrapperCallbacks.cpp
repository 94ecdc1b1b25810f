// The natives of the Java wrapper: each converts its arguments on the calling
// Java thread, then only posts work to the bridge the wrapper belongs to.

#include <algorithm>
#include <boost/exception/diagnostic_information.hpp>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ZLLogLine.h"
#include "jni_loom/strings.h"
#include "transport/plexwire/JniErrorInfo.h"
#include "transport/plexwire/PlexwireAndroid.h"
#include "transport/plexwire/wrapperExports.h"

using qrx::plexwire::PlexwireAndroid;

namespace {

// Reads the Java object through JniErrorInfo, then hands status, code and message to ZErrorInfo in
// that order. It needs the calling thread's env, so both error natives call it before they turn to
// the bridge.
qrx::ZErrorInfo errorFromJava(JNIEnv* env, jobject error) {
    const auto info = qrx::plexwire::JniErrorInfo::fromJava(env, error);
    return qrx::ZErrorInfo(info.status, info.code, info.message);
}

// A C++ exception must never cross into the VM: it is logged, and the event is lost.
template <typename Body>
void guarded(const char* name, Body&& body) noexcept {
    // The body runs here, before guarded returns, which is why the natives can pass lambdas that
    // capture env and their arguments by reference.
    try {
        body();
    } catch (...) {
        // Building the text or the log line can throw as well, for instance when memory runs out.
        // The function is noexcept, so an exception leaving this handler would end the process;
        // the inner catch drops it instead. The diagnostic text has to be asked for in here, while
        // the exception is still the current one.
        try {
            qrx::ZLLogLine("PlexwireAndroid", "PlexwireAndroid", qrx::LogLevel::Critical)
                << "Exception in " << name << ": " << boost::current_exception_diagnostic_information();
        } catch (...) {
        }
    }
}

}  // namespace

// Stringizes the suffix and joins it to the prefix as one literal: notifyConnected gives the full
// name of the exported function below. The compiler does not compare the two, so a renamed native
// needs its suffix changed in both places of its body.
#define QRX_WRAPPER_EXPORT_NAME(suffix) "Java_com_zelkor_conversations_plexwire_PlexwireWrapper_" #suffix

extern "C" {

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnecting(JNIEnv* env,
                                                                                               jobject wrapper) {
    // The name goes to guarded for its log line and again to notifyWrapperCallback. With no
    // argument to convert, the inner lambda captures nothing.
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyConnecting), [&] {
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyConnecting),
                                               [](PlexwireAndroid& bridge) { bridge.onConnecting(); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnected(JNIEnv* env,
                                                                                              jobject wrapper) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyConnected), [&] {
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyConnected),
                                               [](PlexwireAndroid& bridge) { bridge.onConnected(); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyDisconnected(JNIEnv* env,
                                                                                                 jobject wrapper,
                                                                                                 jstring reason) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyDisconnected), [&] {
        // A jstring is a local reference, valid only on this thread and until the native returns,
        // so the text is copied into a std::string before the bridge is involved.
        std::string text = jni_loom::JavaToStdString(env, reason);
        // The lambda holds text by reference, so it must have run by the time this block ends;
        // work that outlives the call needs its own copy.
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyDisconnected),
                                               [&](PlexwireAndroid& bridge) { bridge.onDisconnected(text); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyNonFatalError(JNIEnv* env,
                                                                                                  jobject wrapper,
                                                                                                  jobject error) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyNonFatalError), [&] {
        // Converted first: if this throws, guarded logs it and the bridge is not called at all.
        const qrx::ZErrorInfo converted = errorFromJava(env, error);
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyNonFatalError),
                                               [&](PlexwireAndroid& bridge) { bridge.onNonFatalError(converted); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyFatalError(JNIEnv* env,
                                                                                               jobject wrapper,
                                                                                               jobject error) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyFatalError), [&] {
        // The same conversion as for a non-fatal error. Which of the two it is depends only on the
        // native that Java called, not on the status or code inside.
        const qrx::ZErrorInfo converted = errorFromJava(env, error);
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyFatalError),
                                               [&](PlexwireAndroid& bridge) { bridge.onFatalError(converted); });
    });
}

JNIEXPORT void JNICALL
Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTokenAboutToExpire(JNIEnv* env, jobject wrapper) {
    // Only the event itself crosses over: Java passes neither a token nor a time here.
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyTokenAboutToExpire), [&] {
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyTokenAboutToExpire),
                                               [](PlexwireAndroid& bridge) { bridge.onTokenAboutToExpire(); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTokenExpired(JNIEnv* env,
                                                                                                 jobject wrapper) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyTokenExpired), [&] {
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyTokenExpired),
                                               [](PlexwireAndroid& bridge) { bridge.onTokenExpired(); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTargetedMessageReceived(
    JNIEnv* env, jobject wrapper, jstring messageType, jstring message) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyTargetedMessageReceived), [&] {
        // Both texts are converted before the bridge is called, so a failure in either delivers
        // neither. Both are std::string, so swapping them in the call below would still compile.
        std::string type = jni_loom::JavaToStdString(env, messageType);
        std::string text = jni_loom::JavaToStdString(env, message);
        PlexwireAndroid::notifyWrapperCallback(
            env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyTargetedMessageReceived),
            [&](PlexwireAndroid& bridge) { bridge.onTargetedMessageReceived(type, text); });
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyRawDataReceived(JNIEnv* env,
                                                                                                    jobject wrapper,
                                                                                                    jbyteArray data,
                                                                                                    jint length) {
    guarded(QRX_WRAPPER_EXPORT_NAME(notifyRawDataReceived), [&] {
        // Java's length is not trusted: never read past the array, a negative length reads nothing.
        const jsize available = data ? env->GetArrayLength(data) : 0;
        // With an array of 4 bytes, a length of 10 gives 4 and a length of -1 gives 0. A null
        // array has 0 available, so any length gives 0.
        const jsize count = std::clamp<jsize>(length, 0, available);
        // Held by a shared_ptr, so a receiver can keep the bytes by copying the pointer rather
        // than the buffer.
        auto bytes = std::make_shared<std::vector<char>>(static_cast<size_t>(count));
        // Copies out of the Java array, which Java may then reuse. The check also keeps a null
        // array away from JNI, as its count is 0.
        if (count > 0) env->GetByteArrayRegion(data, 0, count, reinterpret_cast<jbyte*>(bytes->data()));
        // An empty buffer is still passed on, so the bridge has to accept a size of 0.
        PlexwireAndroid::notifyWrapperCallback(env, wrapper, QRX_WRAPPER_EXPORT_NAME(notifyRawDataReceived),
                                               [&](PlexwireAndroid& bridge) { bridge.onRawDataReceived(bytes); });
    });
}

}  // extern "C"
