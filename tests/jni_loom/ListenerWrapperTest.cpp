/*
 * Checks how a Java listener is wrapped so that native code can report a result to it.
 * Construction looks up the success and error methods, and callOnSuccess() later uses the stored
 * IDs. The typed success method is preferred, with a backup that takes an Object, and a listener
 * without either, or without the error method, ends the process. The Java listeners note each call
 * in the field "calls" and its argument in "lastValue", which the tests read back. A null listener
 * gives a wrapper that can be copied but not called.
 */
#include <gmock/gmock.h>

#include <thread>

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/ListenerWrapper.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::ContainsInOrder;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tests below need a loaded class holder, since newLong() looks up java/lang/Long with
// FindClass, which is fatal without one. ErrorInfo is named here as an additional class.
auto* const kJvm = qrx::testing::addJvmEnvironment({true, std::vector<std::string>{"com/zelkor/util/ErrorInfo"}});

const char kSource[] = "jni_loom/ListenerWrapper.cpp";
const char kErrorSignature[] = "(Lcom/zelkor/util/ErrorInfo;)V";
// In Java a generic parameter is erased to Object, so this signature also fits a listener whose
// method is declared with a type parameter.
const char kBackupSignature[] = "(Ljava/lang/Object;)V";
const char kLongSignature[] = "(Ljava/lang/Long;)V";

class ListenerWrapperTest : public ::testing::Test {
protected:
    // Debug logging is switched on by some tests and would otherwise stay on for the next.
    // TearDown also runs when a test stops early at a failed assertion.
    void TearDown() override { setDebugLogging(false); }

    // A new listener of one of the classes in qrx.testing.Listeners (local reference).
    jobject newListener(const std::string& kind) {
        // The "$" is the JVM's separator for nested classes, so "Typed" becomes
        // qrx/testing/Listeners$Typed.
        jclass listenerClass = env_->FindClass(("qrx/testing/Listeners$" + kind).c_str());
        return env_->NewObject(listenerClass, env_->GetMethodID(listenerClass, "<init>", "()V"));
    }

    // Fixes the error and backup signatures, so that tests vary only the listener and the typed
    // success signature.
    ListenerWrapper wrap(jobject listener, const char* successSignature) {
        return ListenerWrapper(listener, kErrorSignature, "onSuccess", successSignature, kBackupSignature);
    }

    std::string calls(jobject listener) {
        // The result is a std::string, so the references used to read it can be dropped at once.
        LocalFrame frame(env_, 4);
        jfieldID field = GetFieldID(env_, GetObjectClass(env_, listener), "calls", "Ljava/lang/String;");
        return JavaToStdString(env_, static_cast<jstring>(GetObjectField(env_, listener, field)));
    }

    // The value of the last call, a local reference (null when the call had none).
    jobject lastValue(jobject listener) {
        // No frame is opened here, unlike in calls(), because it would end the reference being
        // returned. The fixture's frame_ releases it.
        jfieldID field = GetFieldID(env_, GetObjectClass(env_, listener), "lastValue", "Ljava/lang/Object;");
        return env_->GetObjectField(listener, field);
    }

    jobject newLong(jlong value) {
        jclass longClass = FindClass("java/lang/Long");
        return env_->NewObject(longClass, GetMethodID(env_, longClass, "<init>", "(J)V"), value);
    }

    JNIEnv* env_ = JvmEnvironment::env();
    // Holds the local references that a test creates and drops them when the fixture is destroyed.
    // It is declared after env_ because members are initialised in order of declaration.
    LocalFrame frame_{env_, 16};
};

TEST_F(ListenerWrapperTest, TheTypedMethodIsPreferred) {
    jobject listener = newListener("Typed");
    ListenerWrapper wrapper = wrap(listener, "()V");
    EXPECT_NE(wrapper.onSuccess(), nullptr);
    // The typed method was found, so the backup ID stays null and callOnSuccess() has just one
    // method to choose.
    EXPECT_EQ(wrapper.onSuccessBackup(), nullptr);
    EXPECT_NE(wrapper.onError(), nullptr);
    EXPECT_TRUE(env_->IsSameObject(wrapper.statusListener().get(), listener));
    wrapper.callOnSuccess();
    EXPECT_EQ(calls(listener), "onSuccess();");
}

TEST_F(ListenerWrapperTest, AValueGoesToTheTypedMethod) {
    jobject listener = newListener("Typed");
    jobject value = newLong(17);
    wrap(listener, kLongSignature).callOnSuccess(value);
    EXPECT_EQ(calls(listener), "onSuccess(Long);");
    // The listener received the same Long object, not an equal one made from its value.
    EXPECT_TRUE(env_->IsSameObject(lastValue(listener), value));
}

TEST_F(ListenerWrapperTest, WithoutTheTypedMethodTheBackupGetsTheValue) {
    qrx::testing::LogCapture capture;
    setDebugLogging(true);
    jobject listener = newListener("GenericOnly");
    jobject value = newLong(5);
    ListenerWrapper wrapper = wrap(listener, kLongSignature);
    // GenericOnly has no onSuccess(Long), so the typed ID is null and the backup ID takes its
    // place.
    EXPECT_EQ(wrapper.onSuccess(), nullptr);
    EXPECT_NE(wrapper.onSuccessBackup(), nullptr);
    wrapper.callOnSuccess(value);
    EXPECT_EQ(calls(listener), "onSuccess(Object);");
    EXPECT_TRUE(env_->IsSameObject(lastValue(listener), value));
    // A missing typed method is normal as long as the backup exists. With debug logging on, the
    // failed first lookup must therefore not show up as a warning.
    for (const auto& entry : capture.entries())
        EXPECT_NE(entry.priority, qrx::platform::LogPriority::Warn) << entry.text;
}

TEST_F(ListenerWrapperTest, WithoutAValueTheBackupIsPassedNull) {
    jobject listener = newListener("GenericOnly");
    // A stale value shows whether the call really passed null.
    wrap(listener, kLongSignature).callOnSuccess(newLong(1));
    // The typed signature has no parameter, but the backup that is found takes one. The call has
    // to supply null for it, which replaces the 1 left by the previous call.
    wrap(listener, "()V").callOnSuccess();
    EXPECT_EQ(calls(listener), "onSuccess(Object);onSuccess(Object);");
    EXPECT_TRUE(env_->IsSameObject(lastValue(listener), nullptr));
}

TEST_F(ListenerWrapperTest, TheErrorMethodIsCalledByItsId) {
    jobject listener = newListener("Typed");
    ListenerWrapper wrapper = wrap(listener, "()V");
    jobject error = newJavaObject(env_, "com/zelkor/util/ErrorInfo", "(ILjava/lang/String;)V", jint{-1},
                                  JavaStringFromStdString(env_, "failed"));
    // The wrapper supplies the two parts, the listener reference and the ID found at construction,
    // and the test joins them for the error call.
    wrapper.statusListener().callById(wrapper.onError(), error);
    EXPECT_EQ(calls(listener), "onError;");
    EXPECT_TRUE(env_->IsSameObject(lastValue(listener), error));
}

TEST_F(ListenerWrapperTest, ACopyOutlivesTheOriginalOnAnotherThread) {
    jobject listener = newListener("Typed");
    auto original = std::make_unique<ListenerWrapper>(wrap(listener, "()V"));
    ListenerWrapper copy(*original);
    // The copy has its own global reference, but the method IDs can be shared: they are plain
    // values that stay valid while the class is loaded.
    EXPECT_NE(copy.statusListener().get(), original->statusListener().get());
    EXPECT_EQ(copy.onSuccess(), original->onSuccess());
    EXPECT_EQ(copy.onError(), original->onError());
    // Releases the original's reference first, so the call below works only if the copy's
    // reference is independent. The lambda then captures one more copy and uses it on a native
    // thread.
    original.reset();
    std::thread([copy] { copy.callOnSuccess(); }).join();
    EXPECT_EQ(calls(listener), "onSuccess();");
}

TEST_F(ListenerWrapperTest, ANullListenerMakesAnEmptyWrapper) {
    // No JNI call: a thread that never touched the VM stays detached.
    std::thread([this] {
        // With no listener there is nothing to look up or to reference, so construction and
        // copying leave the thread unattached.
        ListenerWrapper wrapper = wrap(nullptr, "()V");
        ListenerWrapper copy(wrapper);
        EXPECT_EQ(GetEnv(), nullptr);
    }).join();

    ListenerWrapper wrapper = wrap(nullptr, "()V");
    ListenerWrapper copy(wrapper);
    EXPECT_FALSE(copy.statusListener());
    EXPECT_EQ(copy.onSuccess(), nullptr);
    EXPECT_EQ(copy.onSuccessBackup(), nullptr);
    EXPECT_EQ(copy.onError(), nullptr);
    // Calling an empty wrapper is not silently ignored. The check asks for a listener and at least
    // one success method, and here all three are null.
    EXPECT_DEATH(copy.callOnSuccess(),
                 IsFatalMessage(kSource, "statusListener_ && (onSuccess_ || onSuccessBackup_)", "Invariant violated"));
}

TEST_F(ListenerWrapperTest, DeathTestNoSuccessMethodIsFatalAfterTheWarnings) {
    // Set in this process before the death test starts its child, which inherits the setting and
    // so writes the two warnings.
    setDebugLogging(true);
    jobject listener = newListener("NoSuccess");
    // The two sequences share the Java error, which fixes the whole order: both warnings, then the
    // NoSuchMethodError, then the fatal log line.
    EXPECT_DEATH(wrap(listener, "()V"),
                 AllOf(IsFatalMessage(kSource, "!localFrame->ExceptionCheck()",
                                      "ListenerWrapper: Failed to find listener onSuccess method"),
                       ContainsInOrder("W/jni_loom: ListenerWrapper default onSuccess()V not found\n"
                                       "W/jni_loom: ListenerWrapper backup onSuccess(Ljava/lang/Object;)V not found\n",
                                       "java.lang.NoSuchMethodError: onSuccess"),
                       ContainsInOrder("java.lang.NoSuchMethodError: onSuccess", "E/jni_loom: ")));
}

TEST_F(ListenerWrapperTest, DeathTestNoErrorMethodIsFatal) {
    // The success method is not the problem here: the message names onError, so the lookup that
    // failed can be told apart from the one in the previous test.
    jobject listener = newListener("NoError");
    EXPECT_DEATH(wrap(listener, "()V"), IsFatalMessage(kSource, "!localFrame->ExceptionCheck()",
                                                       "ListenerWrapper: Failed to find listener onError method"));
}

TEST_F(ListenerWrapperTest, DeathTestAListenerThatThrowsIsFatal) {
    jobject listener = newListener("Throwing");
    // Built outside the death statement, which shows that wrapping this listener works and that
    // only the call into Java is fatal.
    ListenerWrapper wrapper = wrap(listener, "()V");
    EXPECT_DEATH(wrapper.callOnSuccess(), AllOf(IsFatalMessage("jni_loom/CallRefAdaptor.cpp", "!env->ExceptionCheck()",
                                                               StartsWith("CallRefAdaptor: Failed to call method 0x")),
                                                HasSubstr("java.lang.IllegalStateException: listener failed")));
}

}  // namespace
}  // namespace jni_loom
