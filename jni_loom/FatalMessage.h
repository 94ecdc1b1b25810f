#pragma once

#include <optional>
#include <sstream>
#include <string>

#include "jni_loom/LogText.h"

namespace jni_loom {

// The text of a failed check. The process ends when the message goes out of scope:
// a JNI failure is a programming error and is never reported to a caller.
class FatalMessage {
public:
    // condition: the check's source text, written after "Check failed: ".
    FatalMessage(const char* file, int line, const std::string& condition);
    [[noreturn]] ~FatalMessage();

    FatalMessage(const FatalMessage&) = delete;
    FatalMessage& operator=(const FatalMessage&) = delete;

    template <typename T>
    FatalMessage& operator<<(const T& value) {
        details::appendLogValue(stream_, value);
        return *this;
    }

private:
    std::ostringstream stream_;
};

// The check text of a failed comparison: "<source> (<left> vs. <right>)".
template <typename A, typename B>
std::string MakeCheckOpString(const A& left, const B& right, const char* source) {
    std::ostringstream out;
    out << source << " (" << left << " vs. " << right << ")";
    return out.str();
}

namespace details {

struct FatalMessageVoidify {
    // Lower precedence than << and higher than ?:, so the streamed message binds first.
    void operator&(const FatalMessage&) {}
};

#define JNI_LOOM_DEFINE_CHECK_OP(name, op)                                               \
    template <typename A, typename B>                                                    \
    std::optional<std::string> name(const A& left, const B& right, const char* source) { \
        if (left op right) return std::nullopt;                                          \
        return MakeCheckOpString(left, right, source);                                   \
    }
JNI_LOOM_DEFINE_CHECK_OP(checkEq, ==)
JNI_LOOM_DEFINE_CHECK_OP(checkLt, <)
#undef JNI_LOOM_DEFINE_CHECK_OP

}  // namespace details
}  // namespace jni_loom

// JNI_LOOM_CHECK(condition) << "message";
#define JNI_LOOM_CHECK(condition) \
    (condition)                   \
        ? static_cast<void>(0)    \
        : ::jni_loom::details::FatalMessageVoidify() & ::jni_loom::FatalMessage(__FILE__, __LINE__, #condition)

// Comparison checks carry both values; each operand is evaluated once.
#define JNI_LOOM_CHECK_OP(impl, op, left, right)                                     \
    while (::std::optional<::std::string> jni_loom_failed_ =                         \
               ::jni_loom::details::impl((left), (right), #left " " #op " " #right)) \
    ::jni_loom::FatalMessage(__FILE__, __LINE__, *jni_loom_failed_)
#define JNI_LOOM_CHECK_EQ(left, right) JNI_LOOM_CHECK_OP(checkEq, ==, left, right)
#define JNI_LOOM_CHECK_LT(left, right) JNI_LOOM_CHECK_OP(checkLt, <, left, right)

// After a JNI call that may leave a Java exception pending. The VM describes the
// exception and it is cleared before the message is built, so the Java stack trace
// precedes the fatal message in the log. env is a JNIEnv* or a LocalFrame.
#define JNI_LOOM_CHECK_EXCEPTION(env)                                                                             \
    !(env)->ExceptionCheck() ? static_cast<void>(0)                                                               \
                             : ::jni_loom::details::FatalMessageVoidify() &                                       \
                                   ::jni_loom::FatalMessage(__FILE__, __LINE__,                                   \
                                                            ((env)->ExceptionDescribe(), (env)->ExceptionClear(), \
                                                             "!" #env "->ExceptionCheck()"))
