/*
 * Turns failures reported by Java into a JniErrorInfo, either by calling the getters of a Java
 * object or by reading error JSON, and then maps the reason to the library's own code and text.
 * The two sources differ in what they keep: reason 8 read from a Java object is dropped to 0 and
 * maps to kTransportFailed, while the number 8 in JSON is kept and maps to kTransportRetryable.
 */
#include "transport/plexwire/JniErrorInfo.h"

#include <mutex>

#include "foundation/jsonInput.h"
#include "jni_loom/CallRefAdaptor.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "transport/http/errorCodes.h"

namespace qrx::plexwire {

namespace {

struct ErrorInfoClass {
    jclass errorInfo;
    jmethodID getReason;
    jmethodID getStatus;
    jmethodID getCode;
    jmethodID getMessage;
};

// The class and method lookups run once per process, and later calls from any thread share the
// result. A lookup that throws leaves the flag unset, so the next call tries again.
const ErrorInfoClass& errorInfoClass(JNIEnv* env) {
    static std::once_flag once;
    static ErrorInfoClass statics;
    std::call_once(once, [env] {
        statics.errorInfo = jni_loom::FindClass("com/zelkor/util/ErrorInfo");
        statics.getReason =
            jni_loom::GetMethodID(env, statics.errorInfo, "getReason", "()Lcom/zelkor/util/ErrorReason;");
        statics.getStatus = jni_loom::GetMethodID(env, statics.errorInfo, "getStatus", "()I");
        statics.getCode = jni_loom::GetMethodID(env, statics.errorInfo, "getCode", "()I");
        statics.getMessage = jni_loom::GetMethodID(env, statics.errorInfo, "getMessage", "()Ljava/lang/String;");
    });
    return statics;
}

bool isNamedReason(int32_t reason) {
    return reason == error_reasons::kCancelled || reason == error_reasons::kTimeout ||
           reason == error_reasons::kUnauthorized || reason == error_reasons::kTokenExpired;
}

int32_t reasonFromName(const std::string& name) {
    if (name == "Timeout") return error_reasons::kTimeout;
    if (name == "Cancelled") return error_reasons::kCancelled;
    if (name == "Unauthorized") return error_reasons::kUnauthorized;
    if (name == "TokenExpired") return error_reasons::kTokenExpired;
    return error_reasons::kUnspecified;
}

}  // namespace

JniErrorInfo JniErrorInfo::fromJava(JNIEnv* env, jobject errorInfo) {
    JniErrorInfo error;
    if (!errorInfo) {
        error.message = kUnknownErrorMessage;
        return error;
    }
    const ErrorInfoClass& statics = errorInfoClass(env);
    jni_loom::LocalFrame frame(env, 4);
    jobject reason = env->CallObjectMethod(errorInfo, statics.getReason);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to call ErrorInfo.getReason";
    // A null reason leaves kUnspecified. getValue is looked up on the reason object's own class at
    // each call, unlike the cached ErrorInfo methods.
    if (reason) {
        jclass reasonClass = jni_loom::GetObjectClass(env, reason);
        jmethodID getValue = jni_loom::GetMethodID(env, reasonClass, "getValue", "()I");
        const int32_t value = jni_loom::CallRefAdaptor<int>::call(env, reason, getValue);
        if (isNamedReason(value)) error.reason = value;
    }
    error.status = jni_loom::CallRefAdaptor<int>::call(env, errorInfo, statics.getStatus);
    error.code = jni_loom::CallRefAdaptor<int>::call(env, errorInfo, statics.getCode);
    error.message = jni_loom::CallRefAdaptor<std::string>::call(env, errorInfo, statics.getMessage);
    return error;
}

JniErrorInfo JniErrorInfo::fromJson(const nlohmann::json& value) {
    // find() on a non-object just reports nothing found, so the type is checked first and the
    // error names the type that came instead.
    if (!value.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + value.type_name(),
                                                 &value);
    }
    JniErrorInfo error;
    const auto reason = value.find("reason");
    if (reason != value.end()) {
        // Java names only four reasons; the retryable ones arrive as their number.
        if (reason->is_number_integer()) {
            // Nor is a number past the 64-bit range any reason Java defines.
            int64_t number = -1;
            // When the conversion throws, number stays -1 and the range test below rejects it, so
            // an oversized reason does not make the whole error unreadable.
            try {
                number = jsonInteger<int64_t>(*reason);
            } catch (const nlohmann::json::out_of_range&) {
            }
            // 13 is stored as it is; 14 or -3 leaves kUnspecified.
            if (number >= 0 && number <= error_reasons::kLast) error.reason = static_cast<int32_t>(number);
        } else {
            // Anything but an integer must be a string here: null or 8.5 raises the type error. An
            // unknown name gives kUnspecified.
            error.reason = reasonFromName(reason->get<std::string>());
        }
    }
    const auto status = value.find("status");
    // An absent status or code stays 0; unlike the reason, a number that does not fit raises an
    // error.
    if (status != value.end()) error.status = jsonInteger<int32_t>(*status);
    const auto code = value.find("code");
    if (code != value.end()) error.code = jsonInteger<int32_t>(*code);
    // A missing message becomes an empty text, but one present as null raises the type error.
    error.message = value.value("message", std::string());
    return error;
}

// Several reasons share a code, so the reason cannot be recovered from the result: 10 and 11 both
// give kUnauthorized. Reasons without a case, 0 among them, give kTransportFailed.
int32_t errorCodeForReason(int32_t reason) {
    switch (reason) {
        case error_reasons::kCancelled:
            return error_codes::kCancelled;
        case error_reasons::kTimeout:
            return error_codes::kTimeout;
        case 8:
        case 9:
            return error_codes::kTransportRetryable;
        case error_reasons::kUnauthorized:
        case error_reasons::kTokenExpired:
            return error_codes::kUnauthorized;
        case 13:
            return error_codes::kTransportRetryableLate;
        default:
            return error_codes::kTransportFailed;
    }
}

std::string errorMessageForReason(const JniErrorInfo& error) {
    if (error.reason == error_reasons::kCancelled) return error_codes::kCancelledMessage;
    if (error.reason == error_reasons::kTimeout) return error_codes::kCommandTimeoutMessage;
    return error.message;
}

}  // namespace qrx::plexwire
