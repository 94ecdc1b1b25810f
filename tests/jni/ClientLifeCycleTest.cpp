/*
 * Drives the client's JNI exports directly, with Java test objects as options, listeners and
 * metadata. The fixture holds creation at a gate, so a test can act at a known point before
 * letting it go on with open(). Results are read from three places: the text of calls a Java
 * listener recorded, the captured log lines, and the transport's far end, which also lets a test
 * play the server's answer to a token. Death tests cover the crashes that end the process.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "jni/ClientContext.h"
#include "jni/clientCreation.h"
#include "jni/clientExports.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "tests/jni/clientNatives.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/LogCapture.h"
#include "tests/support/plexwire/FarEnd.h"

// A client's life through its exports: nativeCreate's creation thread against the
// transport's Java stand-in, then token updates, registration, shutdown, disposal and the crash switch.
namespace chat {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::KilledBySignal;
using ::testing::Not;
using qrx::testing::FarEnd;
using qrx::testing::LogCapture;
using testing::isDisposed;
using testing::newWrapperObject;

// The call is made for its effect during static initialisation, which adds the environment before
// the tests run.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

constexpr char kClientClass[] = "com/zelkor/conversations/ConversationsClientImpl";
// Both tokens are texts no log line would hold by chance, so finding one in the captured lines
// means that the token itself was logged.
constexpr char kToken[] = "secret-access-token";
constexpr char kNewToken[] = "secret-new-token";
// A jlong, to match the J in the signature of awaitCall.
constexpr jlong kWait = 30000;

class ClientLifeCycleTest : public ::testing::Test {
protected:
    // Natives are bound once per process, as the flag is static and later tests find it set. A
    // death test's child that starts as a new process finds it false and binds them again for its
    // own VM.
    void SetUp() override {
        static bool bound = false;
        if (!bound) {
            qrx::testing::registerTransportNatives(env_);
            testing::bindClientNatives(env_);
        }
        bound = true;
    }

    // Disposes a client the test left alive. This happens here and not in a destructor, so the
    // listeners, the options and the local frame, all members, still exist while dispose runs.
    void TearDown() override {
        if (client_ && !isDisposed(env_, client_.get())) client_.call("dispose", "()V");
    }

    // Starts a client whose creation thread waits in getRegion until open().
    void create(const char* region, jint commandTimeout, jobject metadata = nullptr) {
        options_.reset(testing::constructJava(env_, "qrx/testing/GatedOptions", "(Ljava/lang/String;I)V",
                                              env_->NewStringUTF(region), commandTimeout));
        metadata_.reset(testing::nullClientMetadata(env_));
        if (metadata) metadata_.reset(metadata);
        // Built with handle 0, because the real handle exists only once nativeCreate has returned.
        client_.reset(newWrapperObject(env_, kClientClass, 0));
        handle_ = Java_com_zelkor_conversations_ConversationsClientImpl_nativeCreate(
            env_, client_.get(), nullptr, creation_.get(), registration_.get(), env_->NewStringUTF(kToken),
            metadata_.get(), options_.get(), nullptr);
        jclass clientClass = env_->GetObjectClass(client_.get());
        // Java methods such as dispose find the context through this field. Creation is normally
        // still held at the gate, so the field is set before open() lets it go further.
        env_->SetLongField(client_.get(), jni_loom::GetFieldID(env_, clientClass, "nativeHandle", "J"), handle_);
        env_->DeleteLocalRef(clientClass);
    }
    void open() { options_.call("open", "()V"); }
    // Once this returns, creation has reached the gate, so whatever the test does next falls
    // between its start and open(). The ASSERT leaves only this helper, not the test that called
    // it.
    void waitUntilAsked() { ASSERT_TRUE(options_.call<bool>("awaitAsked", "()Z")); }

    // Waits for a first call, then returns the whole record, in which each call ends with ';'.
    // Comparing it with a single entry therefore also shows that no second call had arrived by
    // then.
    std::string creationCalls() {
        EXPECT_TRUE(creation_.call<bool>("awaitCall", "(J)Z", kWait));
        return creation_.call<std::string>("calls", "()Ljava/lang/String;");
    }
    static std::string statusCalls(const jni_loom::GlobalRef& listener) {
        EXPECT_TRUE(listener.call<bool>("awaitCall", "(J)Z", kWait));
        return listener.call<std::string>("calls", "()Ljava/lang/String;");
    }
    // The frame releases the state's local reference on return, after its name has been copied
    // into the string. A null state becomes the text "null", so a failed comparison shows it.
    std::string connectionState() {
        jni_loom::LocalFrame frame(env_, 4);
        jobject state = Java_com_zelkor_conversations_ConversationsClientImpl_getConnectionState(env_, client_.get());
        return state ? jni_loom::GlobalRef(state).call<std::string>("name", "()Ljava/lang/String;") : "null";
    }
    // A created client whose messaging client waits for its configuration.
    void createWaitingForConfiguration(LogCapture& capture) {
        create("us1", 20000);
        open();
        // The log line is the signal that creation has come this far, so callers must construct
        // the capture before calling, or the line could pass unseen.
        ASSERT_TRUE(capture.waitFor("Completed ChatClient nativeCreate()", std::chrono::seconds(30)));
    }
    // A client whose creation stopped at the configuration: it has no messaging client.
    void createFailed() {
        create("x/y", 20000);
        open();
        // Called for its wait alone: once it returns, the creation has reported its error.
        creationCalls();
    }
    // A created client that has handed kNewToken to the transport, which has yet to answer.
    void sendNewToken(LogCapture& capture) {
        // The ASSERT inside the callee returns from the callee only; without this wrapper the code
        // below would go on with a client that is not ready.
        ASSERT_NO_FATAL_FAILURE(createWaitingForConfiguration(capture));
        FarEnd farEnd = FarEnd::last();
        updateToken(kNewToken, tokenListener_);
        sentToken_ = farEnd.nextTokenUpdate();
        ASSERT_TRUE(sentToken_);
    }
    void simulateCrash(jint kind) {
        Java_com_zelkor_conversations_ConversationsClientImpl_simulateCrash(env_, client_.get(), kind);
    }
    void updateToken(const char* token, const jni_loom::GlobalRef& listener) {
        Java_com_zelkor_conversations_ConversationsClientImpl_nativeUpdateToken(
            env_, client_.get(), env_->NewStringUTF(token), handle_, listener.get());
    }
    static jni_loom::GlobalRef newStatus(JNIEnv* env) {
        return jni_loom::GlobalRef(testing::constructJava(env, "qrx/testing/WaitingStatus", "()V"));
    }

    // The order of the members matters. The initialisers below use env_, and frame_ comes before
    // the references so that the local ones they are made from land in it. Destruction runs in
    // reverse, so the global references go before the frame is popped.
    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 64};
    qrx::testing::ScopedLogger logger_{0};
    jni_loom::GlobalRef creation_{testing::constructJava(env_, "qrx/testing/CreationListener", "()V")};
    jni_loom::GlobalRef registration_{newStatus(env_)};
    jni_loom::GlobalRef options_;
    jni_loom::GlobalRef metadata_;
    jni_loom::GlobalRef client_;
    jlong handle_ = 0;
    jni_loom::GlobalRef tokenListener_{newStatus(env_)};
    // Filled by sendNewToken. Completing its future is how a test gives the transport's answer, at
    // a moment of its own choosing.
    std::optional<qrx::testing::SentTokenUpdate> sentToken_;
};

// Named for gtest to run them first; each child re-runs its test in a new process with its own VM.
class ClientLifeCycleDeathTest : public ClientLifeCycleTest {
protected:
    // The child must get as far as the crash and not be ended by a failed check or a
    // sanitizer report, which abort too.
    void expectTheCrashToAbort(jint kind) {
        // Printed by the child just before the crash. EXPECT_EXIT matches the child's stderr, so
        // an abort during the set-up, which ends in SIGABRT too, fails for want of this text.
        constexpr char kCrashing[] = "crashing now";
        EXPECT_EXIT(
            {
                std::fprintf(stderr, "%s\n", kCrashing);
                simulateCrash(kind);
            },
            KilledBySignal(SIGABRT),
            AllOf(HasSubstr(kCrashing), Not(HasSubstr("Check failed")), Not(HasSubstr("Sanitizer"))));
    }
};

TEST_F(ClientLifeCycleTest, ARegionThatIsNoHostLabelAnswersMinusOneOnceAndTheStateIsDisconnected) {
    create("x/y", 20000);
    waitUntilAsked();
    // Asked while creation is held at the gate, so this is the state before any outcome is known.
    EXPECT_EQ(connectionState(), "DISCONNECTED");
    open();
    EXPECT_EQ(creationCalls(), "onError -1 Unable to obtain configuration provider;");
}

TEST_F(ClientLifeCycleTest, TheInitialisationTimeoutReachesTheListenerOnceAndNoLogHoldsTheToken) {
    LogCapture capture;
    create("us1", 1);
    open();
    EXPECT_EQ(creationCalls(), "onError 500 Client initialisation timeout;");
    capture.sync();
    // Also guards the loop below, which would pass without checking anything if the capture were
    // empty.
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Creating the ChatClient. Endpoint platform is Android||||")));
    for (const auto& text : capture.texts()) EXPECT_THAT(text, Not(HasSubstr(kToken)));
}

TEST_F(ClientLifeCycleTest, AShutdownDuringCreationStopsItWithShutdownInProgress) {
    create("us1", 20000);
    waitUntilAsked();
    // Shut down while creation is held, so it meets the shutdown only when open() lets it go on.
    Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown(env_, client_.get(), handle_);
    open();
    EXPECT_EQ(creationCalls(), "onError 101 Shutdown in progress;");
    EXPECT_EQ(connectionState(), "DISCONNECTED");
}

TEST_F(ClientLifeCycleTest, NoTransportAnswersMinusTwoAndStops) {
    // The metadata waits until the executor, without which no transport is made, is gone.
    jni_loom::GlobalRef metadata(testing::constructJava(env_, "qrx/testing/GatedOptions", "(Ljava/lang/String;I)V",
                                                        env_->NewStringUTF(""), 0));
    create("us1", 20000, metadata.get());
    // There are two gates in turn: this opens the first, creation then stops at the metadata, and
    // the shutdown falls between the two.
    open();
    ASSERT_TRUE(metadata.call<bool>("awaitAsked", "()Z"));
    Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown(env_, client_.get(), handle_);
    metadata.call("open", "()V");
    EXPECT_EQ(creationCalls(), "onError -2 Unable to create transport;");
    // Shutdown does not free the context, which is still reached through the handle here; only its
    // transport is absent.
    EXPECT_FALSE(ClientContext::load(ClientContext::fromHandle(handle_)->plexwire));
}

TEST_F(ClientLifeCycleTest, DisposingFromTheCreationListenerOnAWorkerFreesNothingInUse) {
    create("us1", 1);
    // The listener disposes the client inside its own onError, while the thread that reports the
    // error is still in that call.
    creation_.call("setDisposeFromCallback", "(Lcom/zelkor/conversations/ConversationsClientImpl;)V", client_.get());
    open();
    EXPECT_EQ(creationCalls(), "onError 500 Client initialisation timeout;");
    EXPECT_TRUE(isDisposed(env_, client_.get()));
    EXPECT_THAT(FarEnd::last().calls(), Contains("disconnect"));
}

TEST_F(ClientLifeCycleTest, DisposeAloneShutsTheClientDown) {
    LogCapture capture;
    createWaitingForConfiguration(capture);
    // Taken before the disposal, so that the calls of this transport can still be read afterwards.
    FarEnd farEnd = FarEnd::last();
    client_.call("dispose", "()V");
    EXPECT_THAT(farEnd.calls(), Contains("disconnect"));
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Disposal completed")));
}

TEST_F(ClientLifeCycleTest, ATokenTheTransportRefusesReachesTheListenerWithTheTransportsCode) {
    LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(sendNewToken(capture));
    ASSERT_TRUE(
        FarEnd::complete(sentToken_->future, false, R"({"reason":"Unauthorized","status":401,"message":"no"})"));
    // The answer carries status 401, but the listener gets code 5 with the message "no": the
    // status is not passed on as the code.
    EXPECT_EQ(statusCalls(tokenListener_), "onError 5 no;");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Error validating token: [5] no")));
    // A refused token must stop here; only an accepted one goes on to the messaging client.
    EXPECT_THAT(capture.texts(), Not(Contains(HasSubstr("Calling updateToken on messaging client"))));
    for (const auto& text : capture.texts()) EXPECT_THAT(text, Not(HasSubstr(kNewToken)));
}

TEST_F(ClientLifeCycleTest, ATokenTheTransportAcceptsGoesToTheMessagingClientWhichAnswersOnce) {
    LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(sendNewToken(capture));
    ASSERT_TRUE(FarEnd::complete(sentToken_->future, true, ""));
    const std::string calls = statusCalls(tokenListener_);
    // Counts answers, one ';' each. Whether the messaging client reports success or an error is
    // left open, and the text is printed on failure.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), ';'), 1) << calls;
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Calling updateToken on messaging client")));
}

TEST_F(ClientLifeCycleTest, ATokenAnswerAfterShutdownIsShutdownInProgress) {
    LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(sendNewToken(capture));
    Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown(env_, client_.get(), handle_);
    // Unlike in the two tests above, the result of complete is not checked; what counts is that an
    // answer arriving this late is reported as a shutdown, even though it says the token was
    // accepted.
    FarEnd::complete(sentToken_->future, true, "");
    EXPECT_EQ(statusCalls(tokenListener_), "onError 101 Shutdown in progress;");
    EXPECT_EQ(connectionState(), "DISCONNECTED");
}

TEST_F(ClientLifeCycleTest, RegisteringAnFcmTokenSwitchesPayloadsToFcm) {
    LogCapture capture;
    createWaitingForConfiguration(capture);
    ClientContext* context = ClientContext::fromHandle(handle_);
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->useFcm.load());
    Java_com_zelkor_conversations_ConversationsClientImpl_nativeRegisterToken(
        env_, client_.get(), handle_, env_->NewStringUTF("secret-push-token"), JNI_TRUE);
    // Read without any wait, so the flag must be set by the time the export returns.
    EXPECT_TRUE(context->useFcm.load());
    capture.sync();
    for (const auto& text : capture.texts()) EXPECT_THAT(text, Not(HasSubstr("secret-push-token")));
}

TEST_F(ClientLifeCycleTest, AHandleArgumentOtherThanTheObjectsOwnIsNoClient) {
    LogCapture capture;
    createWaitingForConfiguration(capture);
    Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown(env_, client_.get(), handle_ + 8);
    capture.sync();
    EXPECT_THAT(capture.texts(),
                Contains(HasSubstr("Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown detected null "
                                   "clientContext")));
    // The wrong handle must not be made good from the object's own field: the real client stays
    // up.
    EXPECT_FALSE(ClientContext::fromHandle(handle_)->isShutDown());
}

TEST_F(ClientLifeCycleTest, AnUnknownCrashKindOnlyWarns) {
    LogCapture capture;
    createFailed();
    simulateCrash(7);
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Cannot simulate crash. Unknown parameter: 7")));
}

TEST_F(ClientLifeCycleDeathTest, CrashKindOneAbortsEvenWithoutAMessagingClient) {
    createFailed();
    expectTheCrashToAbort(1);
}

TEST_F(ClientLifeCycleDeathTest, CrashKindTwoAbortsThroughTheMessagingClient) {
    LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(createWaitingForConfiguration(capture));
    expectTheCrashToAbort(2);
}

TEST_F(ClientLifeCycleTest, CrashKindTwoWithoutAMessagingClientOnlyLogsIt) {
    LogCapture capture;
    createFailed();
    // A crash here would end the whole test process, so reaching the checks below is part of the
    // proof.
    simulateCrash(2);
    capture.sync();
    EXPECT_THAT(capture.texts(),
                Contains(HasSubstr("Java_com_zelkor_conversations_ConversationsClientImpl_simulateCrash detected null "
                                   "messagingClient")));
}

// What std::thread throws when the process may start no more threads.
std::system_error threadStartRefusal() {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
// Drops the function it is given, so the thread's body never runs and the error has to be reported
// from the code that tried to start it.
void refuseToStart(std::function<void()>) { throw threadStartRefusal(); }

TEST_F(ClientLifeCycleTest, ACreationThreadThatCannotStartAnswersMinusFiveOnce) {
    // Swaps the starter in its initialiser and puts the former one back in its destructor, so
    // later tests get it back even if this one ends early.
    struct Restore {
        ThreadStarter previous = replaceCreationThreadStarter(refuseToStart);
        ~Restore() { replaceCreationThreadStarter(previous); }
    } restore;
    create("us1", 20000);
    // The text of what() differs between platforms, so it is taken from an equal exception and not
    // spelled out.
    const std::string answer =
        std::string("onError -5 Unable to start the creation thread: ") + threadStartRefusal().what() + ";";
    EXPECT_EQ(creationCalls(), answer);
    EXPECT_EQ(connectionState(), "DISCONNECTED");
    client_.call("dispose", "()V");
    // Disposing after the failed start must add no second answer; the record still holds just the
    // first.
    EXPECT_EQ(creation_.call<std::string>("calls", "()Ljava/lang/String;"), answer);
}

}  // namespace
}  // namespace chat
