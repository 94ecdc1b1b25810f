/*
 * Checks how the outcome of a core operation reaches a Java listener. A test creates a recording
 * listener in Java, wraps it in a ChatListenerWrapper, builds a callback from that and runs it
 * with a result, mostly on a separate thread. The listener notes the calls it got and the last
 * value, which the fixture reads back through their fields. The death tests at the end cover the
 * states in which the process must stop: a missing listener, a missing method and a listener that
 * throws.
 */
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <thread>

#include "jni/ChatListenerWrapper.h"
#include "jni/converters.h"
#include "jni/listenerLambdas.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "messaging/data/ZMResult.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/LogCapture.h"
#include "tests/support/jvm/FatalMessageMatcher.h"

namespace chat {
namespace {

using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using qrx::testing::LogCapture;
using ::testing::Contains;
using ::testing::HasSubstr;

// Initialized before the tests start, so the environment is registered in time for the fixture to
// take its JNIEnv.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

constexpr char kComponent[] = "Conversation(native)";
// Selects the onSuccess that takes a Long; the callbacks without a value use "()V" instead.
constexpr char kLongSignature[] = "(Ljava/lang/Long;)V";

// The defaults suit a success, where a status such as 200 is enough. A failure also gives the
// error code and message that Java is expected to see.
std::shared_ptr<qrx::IZMResult> result(int32_t status, int32_t code = 0, std::string message = "") {
    return std::make_shared<qrx::ZMResult>(status, code, std::move(message));
}

class ListenerLambdasTest : public ::testing::Test {
protected:
    // The kind is the name of a nested class, so "Typed" loads qrx/testing/Listeners$Typed. The
    // kinds differ in which callback methods they offer and in what those do.
    jobject newListener(const std::string& kind) {
        jclass listenerClass = env_->FindClass(("qrx/testing/Listeners$" + kind).c_str());
        return env_->NewObject(listenerClass, env_->GetMethodID(listenerClass, "<init>", "()V"));
    }

    // The listener appends an entry ending in a semicolon for each call, so two calls read as
    // "onSuccess();onError;". Comparing the whole string therefore checks the order and that
    // nothing was called twice.
    std::string calls(jobject listener) {
        return jni_loom::JavaToStdString(env_, static_cast<jstring>(field(listener, "calls", "Ljava/lang/String;")));
    }

    jobject lastValue(jobject listener) { return field(listener, "lastValue", "Ljava/lang/Object;"); }

    jobject field(jobject object, const char* name, const char* signature) {
        jclass objectClass = env_->GetObjectClass(object);
        return env_->GetObjectField(object, jni_loom::GetFieldID(env_, objectClass, name, signature));
    }

    // The code and message of the ErrorInfo the listener got last, and its status.
    std::string lastError(jobject listener) {
        // A null error reads as "null"; otherwise the parts are joined, for example "50404
        // Conversation not found status 0".
        jni_loom::GlobalRef error(lastValue(listener));
        if (!error) return "null";
        return std::to_string(error.call<int>("getCode", "()I")) + " " +
               error.call<std::string>("getMessage", "()Ljava/lang/String;") + " status " +
               std::to_string(error.call<int>("getStatus", "()I"));
    }

    jlong longValue(jobject boxed) {
        jclass longClass = jni_loom::FindClass("java/lang/Long");
        const jlong value = env_->CallLongMethod(boxed, jni_loom::GetMethodID(env_, longClass, "longValue", "()J"));
        qrx::testing::expectNoException(env_);
        return value;
    }

    // Runs the callback on a thread of its own, as the core's worker would.
    template <typename Callback, typename... Args>
    static void runOnWorker(const Callback& callback, Args... args) {
        // The new thread is not attached to the JVM, so the callback cannot rely on the JNIEnv of
        // the test. Capturing by reference works because join waits for the thread before the
        // arguments go away, and it also lets the test read the listener's fields right
        // afterwards.
        std::thread([&] { callback(args...); }).join();
    }

    JNIEnv* env_ = JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 32};
};

TEST_F(ListenerLambdasTest, SuccessCallsTheArgumentlessOnSuccessAfterItsLine) {
    qrx::testing::ScopedLogger logger(1);
    LogCapture capture;
    jobject listener = newListener("Typed");
    // The description given here is repeated in the log line, followed by "succeeded" or "failed".
    auto callback = successErrorListenerLambda(ChatListenerWrapper(listener, "()V"), kComponent, "update channel name");
    runOnWorker(callback, result(200));
    capture.sync();
    EXPECT_EQ(calls(listener), "onSuccess();");
    EXPECT_THAT(capture.texts(),
                Contains(HasSubstr("Conversation(native) | update channel name succeeded. Calling java listener.")));
}

TEST_F(ListenerLambdasTest, AFailureReachesOnErrorWithCodeAndMessageButNotTheStatus) {
    qrx::testing::ScopedLogger logger(1);
    LogCapture capture;
    jobject listener = newListener("Typed");
    auto callback = successErrorListenerLambda(ChatListenerWrapper(listener, "()V"), kComponent, "join channel");
    runOnWorker(callback, result(404, 50404, "Conversation not found"));
    EXPECT_EQ(calls(listener), "onError;");
    // The result had status 404, yet the Java error reports 0: the code and the message are
    // carried over and the status is not.
    EXPECT_EQ(lastError(listener), "50404 Conversation not found status 0");
    // Another status, the same error in Java.
    runOnWorker(callback, result(500, 50404, "Conversation not found"));
    EXPECT_EQ(lastError(listener), "50404 Conversation not found status 0");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("join channel failed. Calling java listener.")));
}

TEST_F(ListenerLambdasTest, ANullResultReachesOnErrorWithNull) {
    qrx::testing::ScopedLogger logger(1);
    LogCapture capture;
    jobject listener = newListener("Typed");
    // A null result counts as a failure. The listener is still told, with null in place of an
    // error, so a Java caller is not left waiting.
    runOnWorker(successErrorListenerLambda(ChatListenerWrapper(listener, "()V"), kComponent, "leave channel"),
                std::shared_ptr<qrx::IZMResult>());
    EXPECT_EQ(calls(listener), "onError;");
    EXPECT_EQ(lastError(listener), "null");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("ChatUtils(native) | errorInfoFromIZMResultPtr detected null result")));
}

// One delivery: the kind of listener, the optional count and its flag, then the call that should
// be recorded and the value it should carry. An absent value can still mean a call, with null as
// its argument.
struct OptionalCase {
    const char* listener;
    qrx::optional<int32_t> value;
    int allowNull;
    const char* calls;
    qrx::optional<jlong> delivered;  // absent: null
};

class OptionalResultTest : public ListenerLambdasTest, public ::testing::WithParamInterface<OptionalCase> {};

TEST_P(OptionalResultTest, DeliversTheBoxedCount) {
    jobject listener = newListener(GetParam().listener);
    auto callback = optionalResultListenerLambda(ChatListenerWrapper(listener, kLongSignature), kComponent,
                                                 "getMessagesCount", GetParam().allowNull);
    // The result says whether the operation succeeded, and the count travels beside it as a second
    // argument.
    runOnWorker(callback, result(200), GetParam().value);
    EXPECT_EQ(calls(listener), GetParam().calls);
    jobject value = lastValue(listener);
    // A Long is a Java object, so its number has to be unboxed before it is compared; comparing
    // references would not compare values.
    if (GetParam().delivered) {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(longValue(value), *GetParam().delivered);
    } else {
        EXPECT_EQ(value, nullptr);
    }
}

// The first four cases keep the listener and vary the count: an absent one arrives as null with
// kAllowNull and as 0 with a flag of 0. The last two change the listener and show that
// onSuccess(Object) is used where onSuccess(Long) is not found.
INSTANTIATE_TEST_SUITE_P(
    Counts, OptionalResultTest,
    ::testing::Values(OptionalCase{"Typed", 5, 0, "onSuccess(Long);", 5},
                      OptionalCase{"Typed", -1, 0, "onSuccess(Long);", -1},
                      OptionalCase{"Typed", std::nullopt, kAllowNull, "onSuccess(Long);", std::nullopt},
                      OptionalCase{"Typed", std::nullopt, 0, "onSuccess(Long);", 0},
                      // A listener with only onSuccess(Object) gets the boxed value too.
                      OptionalCase{"GenericOnly", 5, 0, "onSuccess(Object);", 5},
                      OptionalCase{"Erased", 7, 0, "onSuccess(Object);", 7}));

TEST_F(ListenerLambdasTest, AStatusListenerHearsSuccessAndFailure) {
    jobject listener = newListener("Status");
    auto callback = successErrorListenerLambda(ChatListenerWrapper(listener, "()V"), kComponent, "join channel");
    // The same callback runs twice on two threads, so it must keep its listener after the first
    // call. The recorded calls add up in one string.
    runOnWorker(callback, result(200));
    runOnWorker(callback, result(409, 50433, "Member already exists"));
    EXPECT_EQ(calls(listener), "onSuccess();onError;");
    EXPECT_EQ(lastError(listener), "50433 Member already exists status 0");
}

TEST_F(ListenerLambdasTest, AFailedCountIgnoresTheValue) {
    jobject listener = newListener("Typed");
    // The failed result comes with a count of 5 to show that the status decides: onError is called
    // and the count never reaches Java.
    runOnWorker(optionalResultListenerLambda(ChatListenerWrapper(listener, kLongSignature), kComponent,
                                             "getMembersCount", 0),
                result(503, 3, "busy"), qrx::optional<int32_t>(5));
    EXPECT_EQ(calls(listener), "onError;");
    EXPECT_EQ(lastError(listener), "3 busy status 0");
}

TEST_F(ListenerLambdasTest, ABackupOnlyListenerGetsNullWithoutAValue) {
    jobject listener = newListener("GenericOnly");
    runOnWorker(successErrorListenerLambda(ChatListenerWrapper(listener, "()V"), kComponent, "destroy channel"),
                result(200));
    // The requested "()V" does not exist in this listener, so onSuccess(Object) takes its place.
    // It needs an argument, and with no value to give it receives null.
    EXPECT_EQ(calls(listener), "onSuccess(Object);");
    EXPECT_EQ(lastValue(listener), nullptr);
}

TEST_F(ListenerLambdasTest, TheErrorFormsOfTheWrapper) {
    jobject listener = newListener("Typed");
    ChatListenerWrapper wrapper(listener, "()V");
    // This form takes the environment of the calling thread, the message and the code, in that
    // order. The other form takes an error record and no environment, so it can be called from a
    // thread that has none yet.
    wrapper.callOnError(env_, "Unable to obtain configuration provider", -1);
    EXPECT_EQ(lastError(listener), "-1 Unable to obtain configuration provider status 0");
    // The record form on any thread; its status and cause are dropped.
    std::thread([&] { wrapper.callOnError(qrx::ZErrorInfo(401, 20101, "Invalid token", nullptr)); }).join();
    EXPECT_EQ(lastError(listener), "20101 Invalid token status 0");
    EXPECT_EQ(calls(listener), "onError;onError;");
}

using ListenerLambdasDeathTest = ListenerLambdasTest;

// Wrapping a null listener is allowed; the process ends only when a success has to be delivered.
// The condition in the message accepts either form of onSuccess but insists on a listener.
TEST_F(ListenerLambdasDeathTest, NoListenerToReportSuccessToBreaksTheInvariant) {
    auto callback = successErrorListenerLambda(ChatListenerWrapper(nullptr, "()V"), kComponent, "join channel");
    EXPECT_DEATH(callback(result(200)), IsFatalMessage("jni_loom/ListenerWrapper.cpp",
                                                       "statusListener_ && (onSuccess_ || onSuccessBackup_)",
                                                       "Invariant violated"));
}

TEST_F(ListenerLambdasDeathTest, AListenerWithoutOnSuccessIsRefusedWhenWrapped) {
    jobject listener = newListener("NoSuccess");
    // The constructor itself is the statement under test: the method lookup happens while
    // wrapping, so an unsuitable listener is found before an operation could start with it.
    EXPECT_DEATH(ChatListenerWrapper(listener, "()V"),
                 HasSubstr("ListenerWrapper: Failed to find listener onSuccess method"));
}

// The counterpart for errors: there is no backup method here, so both the listener and its onError
// have to be present.
TEST_F(ListenerLambdasDeathTest, NoListenerToReportAnErrorToBreaksTheInvariant) {
    ChatListenerWrapper wrapper(nullptr, "()V");
    EXPECT_DEATH(wrapper.callOnError(env_, "x", 1),
                 IsFatalMessage("jni/ChatListenerWrapper.cpp", "statusListener_ && onError_", "Invariant violated"));
}

// An exception thrown by the listener is not passed on or cleared. The call that met it ends the
// process, here in the child process that EXPECT_DEATH starts, so the other tests go on.
TEST_F(ListenerLambdasDeathTest, AThrowingListenerEndsTheProcess) {
    jobject listener = newListener("Throwing");
    auto callback = successErrorListenerLambda(ChatListenerWrapper(listener, "()V"), kComponent, "join channel");
    EXPECT_DEATH(callback(result(200)), HasSubstr("CallRefAdaptor: Failed to call method "));
}

}  // namespace
}  // namespace chat
