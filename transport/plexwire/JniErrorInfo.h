#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qrx::plexwire {

// The values of the Java ErrorReason that the transport tells apart.
namespace error_reasons {
inline constexpr int32_t kUnspecified = 0;
inline constexpr int32_t kCancelled = 1;
inline constexpr int32_t kTimeout = 2;
inline constexpr int32_t kUnauthorized = 10;
inline constexpr int32_t kTokenExpired = 11;
// The highest value Java defines.
inline constexpr int32_t kLast = 13;
}  // namespace error_reasons

// The message of an error that Java reported without an ErrorInfo.
inline constexpr const char kUnknownErrorMessage[] = "Unknown error";

// An error reported by Java.
struct JniErrorInfo {
    int32_t reason = error_reasons::kUnspecified;
    int32_t status = 0;
    int32_t code = 0;
    std::string message;

    // From a Java com/zelkor/util/ErrorInfo; only the four named reasons survive.
    // A null object gives an unknown error: reason, status and code 0 and
    // kUnknownErrorMessage.
    static JniErrorInfo fromJava(JNIEnv* env, jobject errorInfo);
    // From the error JSON of a failed Java result. The reason is one of the four
    // names, or the ErrorReason value as an integer (values outside 0 to 13 give
    // 0). Raises the JSON library's type error for a value that is not an object
    // and for a member of the wrong type, and its out_of_range error for a
    // "status" or "code" outside 32 bits.
    static JniErrorInfo fromJson(const nlohmann::json& value);
};

// The code of a failed result for a Java failure reason.
int32_t errorCodeForReason(int32_t reason);
// "Cancelled by user" and "Command timeout reached" for those reasons, else Java's message.
std::string errorMessageForReason(const JniErrorInfo& error);

}  // namespace qrx::plexwire
