/*
 * Runs the native bridge against a Java side that the tests steer through FarEnd. A request is
 * filed as pending and its frame handed to Java; the test then answers with a raw frame, which
 * completes the request natively if it is a 2xx reply, or settles the Java future with a JSON
 * text. The first outcome settles the caller's future and the pending entry goes, sometimes
 * slightly later, so tests poll for that. One fixture lets its executor run freely; the other
 * holds work back, reorders it or refuses it.
 */
#include "transport/plexwire/PlexwireAndroid.h"

#include <gmock/gmock.h>

#include <optional>
#include <thread>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/plexwire/ControlledExecutor.h"
#include "tests/support/plexwire/FarEnd.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/plexwire/Writer.h"

namespace qrx::plexwire {
namespace {

using qrx::testing::ControlledExecutor;
using qrx::testing::FarEnd;
using qrx::testing::LogCapture;
using qrx::testing::RecordingExecutor;
using qrx::testing::ScopedLogger;
using Result = ZOperationResult<std::shared_ptr<IZNHttpResponse>>;

// The comma expression makes the call run during static initialisation, ahead of the tests, which
// all need the JVM. The bool only gives the call a place to live.
const bool kEnvironment = (qrx::testing::addTransportJvmEnvironment(), true);

class Certificates : public IZNTlsCertificatesCollection {
public:
    std::vector<std::string> certificates() const override { return {"PEM-1", "PEM-2"}; }
};

// A reply's body ends up in the output stream of the request that was sent, not in the result
// value, so tests keep the request and read it here. A null data pointer is replaced by an empty
// literal.
std::string replyText(const std::shared_ptr<ZNHttpRequest>& request) {
    const auto& payload = request->outputStream().payload();
    return std::string(payload->data() ? payload->data() : "", payload->size());
}

// A frame the far end pushes: not a reply, so it always goes back to Java.
std::vector<char> pushFrame(const std::string& id) {
    // The number in the first line counts the JSON header alone, without the line ends around it.
    // For the id P0 the header has 30 characters, so the frame starts with "PLEXWIRE V3.0 30".
    const std::string header = R"({"id":")" + id + R"(","method":"message"})";
    const std::string frame = "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n";
    return std::vector<char>(frame.begin(), frame.end());
}

std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The smallest request: no headers, no timeout and no body, for tests where the content does not
// matter.
std::shared_ptr<ZNHttpRequest> plainRequest() {
    return makeHttpRequest(ZUri("https://svc.example/v1/things"), GET, {}, std::nullopt, nullptr);
}

class PlexwireAndroidTest : public ::testing::Test {
protected:
    PlexwireAndroidTest() {
        AuthData auth;
        auth.token = "token-1";
        auth.activeGrant = "vorta_relays";
        auth.product = "product-1";
        // Only a pointer is stored. The collection is a member declared before bridge_, so it
        // exists by now and is destroyed after the bridge.
        auth.certificates = &certificates_;
        ClientMetadata metadata;
        metadata.os = "linux";
        metadata.sdkv = "1.0";
        bridge_ = std::make_shared<PlexwireAndroid>(executor_, "wss://h:443/v3/wsconnect", true, auth, metadata);
        // Has to follow the construction of the bridge, since last() gives the far end of the
        // newest one. That is also why farEnd_ is optional: there is nothing to attach to earlier.
        farEnd_.emplace(FarEnd::last());
    }
    ~PlexwireAndroidTest() override {
        // The bridge goes before the executor stops: dropping it cancels what is still in flight,
        // and those outcomes need an executor that takes work.
        bridge_.reset();
        executor_->stop();
    }

    // Builds a new object on each call, so two calls with the same timeout give equal but separate
    // requests.
    static std::shared_ptr<ZNHttpRequest> request(optional<std::chrono::milliseconds> timeout = std::nullopt) {
        return makeHttpRequest(ZUri("https://svc.example/v1/things?a=b"), POST, {{"Content-Type", "application/json"}},
                               timeout, makeStringPayload(R"({"x":1})"));
    }

    // A sent request, and what Java received for it.
    std::pair<cancellable_future<Result>, qrx::testing::SentRequest> send(
        const std::shared_ptr<ZNHttpRequest>& sent = request()) {
        // Sends and then waits until Java has the request. The caller gets both ends: the future
        // to await, and the request identifier and Java future through which the test can answer.
        auto future = bridge_->sendRequestImpl(sent);
        auto received = farEnd_->nextRequest();
        EXPECT_TRUE(received);
        return {future, std::move(*received)};
    }

    // Waits for the pending table to settle (continuations erase after the result is out).
    bool pendingBecomes(size_t count) {
        // Polls up to 1000 times with 5 ms between, so a count that never arrives fails after
        // about five seconds instead of hanging.
        for (int i = 0; i < 1000; ++i) {
            if (bridge_->pendingCount() == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static bool becomes(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asked once more after the loop, so a change during the last sleep still counts.
        return condition();
    }

    Certificates certificates_;
    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(4);
    std::shared_ptr<PlexwireAndroid> bridge_;
    std::optional<FarEnd> farEnd_;
};

// A bridge over an executor whose work the test holds back, reorders or refuses.
class SteeredBridgeTest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, executor, bridge, far end, so
    // last() already finds this bridge.
    SteeredBridgeTest()
        : bridge_(std::make_shared<PlexwireAndroid>(executor_, "wss://h:443/v3/wsconnect", false, AuthData{},
                                                    ClientMetadata{})),
          farEnd_(FarEnd::last()) {}
    ~SteeredBridgeTest() override {
        // Lifts a refusal the test may have left on, also when it stopped at a failed assertion,
        // so that the work of dropping the bridge is accepted.
        executor_->refuse(false);
        bridge_.reset();
        executor_->stop();
    }

    std::shared_ptr<ControlledExecutor> executor_ = std::make_shared<ControlledExecutor>(4);
    std::shared_ptr<PlexwireAndroid> bridge_;
    FarEnd farEnd_;
};

TEST_F(PlexwireAndroidTest, HandsJavaItsNumberAddressAndCredentials) {
    EXPECT_EQ(farEnd_->nativeId(), bridge_->nativeId());
    EXPECT_EQ(farEnd_->url(), "wss://h:443/v3/wsconnect");
    EXPECT_TRUE(farEnd_->useProxy());
    // Both sides must hold the very same wrapper object, not two equal ones.
    EXPECT_TRUE(qrx::testing::JvmEnvironment::env()->IsSameObject(bridge_->nativeRef(), farEnd_->wrapper()));

    JNIEnv* env = qrx::testing::JvmEnvironment::env();
    jni_loom::LocalFrame frame(env, 16);
    jobject auth = env->GetObjectField(farEnd_->wrapper(),
                                       env->GetFieldID(env->GetObjectClass(farEnd_->wrapper()), "authData",
                                                       "Lcom/zelkor/plexwire/client/AuthData;"));
    auto text = [&](jobject object, const char* name) {
        return jni_loom::JavaToStdString(
            env, static_cast<jstring>(env->GetObjectField(
                     object, env->GetFieldID(env->GetObjectClass(object), name, "Ljava/lang/String;"))));
    };
    EXPECT_EQ(text(auth, "token"), "token-1");
    EXPECT_EQ(text(auth, "activeGrant"), "vorta_relays");
    EXPECT_EQ(text(auth, "product"), "product-1");
    // The fixture sets no options, and what Java holds for them reads as the word null.
    EXPECT_EQ(text(auth, "options"), "null");
    jobject list =
        env->GetObjectField(auth, env->GetFieldID(env->GetObjectClass(auth), "certificates", "Ljava/util/List;"));
    const jint certificateCount = env->CallIntMethod(list, env->GetMethodID(env->GetObjectClass(list), "size", "()I"));
    // After a thrown Java exception the returned count would mean nothing, so this is checked
    // before the count is used.
    qrx::testing::expectNoException(env);
    EXPECT_EQ(certificateCount, 2);

    jobject metadata = env->GetObjectField(
        farEnd_->wrapper(), env->GetFieldID(env->GetObjectClass(farEnd_->wrapper()), "clientMetadata",
                                            "Lcom/zelkor/plexwire/client/ClientMetadata;"));
    auto values = static_cast<jobjectArray>(
        env->GetObjectField(metadata, env->GetFieldID(env->GetObjectClass(metadata), "values", "[Ljava/lang/String;")));
    // The metadata crosses as an array of 13 places in fixed order, with os at index 2 and sdkv at
    // index 12. Fields that were not set must arrive as null references rather than empty strings,
    // and a shift by one place would fail here.
    ASSERT_EQ(env->GetArrayLength(values), 13);
    for (jsize i = 0; i < 13; ++i) {
        auto value = static_cast<jstring>(env->GetObjectArrayElement(values, i));
        if (i == 2) {
            EXPECT_EQ(jni_loom::JavaToStdString(env, value), "linux");
        } else if (i == 12) {
            EXPECT_EQ(jni_loom::JavaToStdString(env, value), "1.0");
        } else {
            EXPECT_EQ(value, nullptr) << i;
        }
    }
}

TEST_F(PlexwireAndroidTest, BridgesAreNumberedOnwardsNeverReused) {
    const int first = bridge_->nativeId();
    // The first bridge is gone before the second is made, so its number would be free to take
    // again. Reusing it could let a late callback from the old wrapper be mistaken for one meant
    // for the new bridge.
    bridge_.reset();
    auto second = std::make_shared<PlexwireAndroid>(executor_, "wss://h:1/v3/wsconnect", false, AuthData{}, ClientMetadata{});
    EXPECT_EQ(second->nativeId(), first + 1);
    EXPECT_EQ(FarEnd::last().nativeId(), first + 1);
}

TEST_F(PlexwireAndroidTest, TheFrameReachesJavaByteForByteWithTheTimeout) {
    auto [future, sent] = send(request(std::chrono::milliseconds(1500)));
    EXPECT_EQ(sent.timeout, 1500);
    EXPECT_THAT(sent.requestId, ::testing::StartsWith("RQ"));
    // The expected frame is written anew from an equal request, with the identifier the bridge
    // chose, since that is the one part the test cannot know beforehand.
    EXPECT_EQ(sent.frame, *writeFrame("vorta_relays", sent.requestId, request(std::chrono::milliseconds(1500))));

    auto [untimed, untimedSent] = send();
    // A request without a timeout crosses as 0. Neither request has been answered, so both are
    // still pending at the end.
    EXPECT_EQ(untimedSent.timeout, 0);
    EXPECT_NE(untimedSent.futureId, sent.futureId);
    EXPECT_EQ(bridge_->pendingCount(), 2u);
}

TEST_F(PlexwireAndroidTest, ASuccessReplyCompletesNativelyAndTellsJavaOnce) {
    LogCapture capture;
    ScopedLogger logger(0);
    auto sentRequest = request();
    auto [future, sent] = send(sentRequest);
    farEnd_->reply(sent.requestId, 200, R"({"done":true})");
    const Result result = future.get();
    EXPECT_TRUE(result.isSuccessful());
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.value->statusCode, 200);
    EXPECT_EQ(result.value->headers.count("Content-Type"), 1u);
    EXPECT_EQ(replyText(sentRequest), R"({"done":true})");
    // A plain reference, because a lambda cannot capture a structured binding before C++20.
    const jni_loom::GlobalRef& javaFuture = sent.future;
    // Java may be told only after the caller's future is ready, so the count is polled rather than
    // read once.
    EXPECT_TRUE(becomes([&] { return FarEnd::handledInCppCalls(javaFuture) == 1; }));

    // Java's late report of the same call changes nothing.
    FarEnd::completeAgain(sent.future, false, R"({"reason":"Timeout"})");
    EXPECT_TRUE(pendingBecomes(0));
    // Proves an absence, so it has to wait a while: a reply completed natively must not be handed
    // to Java as well.
    EXPECT_FALSE(farEnd_->nextHandedBack(std::chrono::milliseconds(200)));
    EXPECT_EQ(FarEnd::handledInCppCalls(sent.future), 1);
    // Log lines may still be on their way. Without the sync, the check that one is absent could
    // pass too early. The line in question is the one a request completed by Java leaves behind.
    capture.sync();
    EXPECT_FALSE(capture.contains(" done [JniFuture id = "));
}

TEST_F(PlexwireAndroidTest, OnlyReplyStatusesFrom200To299CompleteNatively) {
    // The inner edge of the range; 200 itself is covered by the test above.
    for (int status : {201, 299}) {
        auto sentRequest = request();
        auto [future, sent] = send(sentRequest);
        farEnd_->reply(sent.requestId, status, "body");
        EXPECT_EQ(future.get().value->statusCode, status);
        EXPECT_EQ(replyText(sentRequest), "body");
    }
    // 199 and 300 lie just outside the range. Such a reply is not completed natively even though
    // its identifier matches a pending request; the frame goes back to Java unchanged.
    for (int status : {199, 300, 404, 500}) {
        LogCapture capture;
        ScopedLogger logger(0);
        auto sentRequest = request();
        auto [future, sent] = send(sentRequest);
        const auto frame = FarEnd::replyFrame(sent.requestId, status, "body");
        farEnd_->receive(frame);
        auto handedBack = farEnd_->nextHandedBack();
        ASSERT_TRUE(handedBack) << status;
        EXPECT_EQ(*handedBack, frame);
        // The request waits for Java's result, which then completes it.
        EXPECT_EQ(bridge_->pendingCount(), 1u);
        // The flag says that Java's call succeeded, not that the HTTP status is good, so a 404
        // reported this way is still a successful result that carries 404.
        ASSERT_TRUE(FarEnd::complete(
            sent.future, true,
            R"({"statusCode":)" + std::to_string(status) + R"(,"status":"S","headers":{"H":["1","2"]},"payload":"java body"})"));
        const Result result = future.get();
        EXPECT_TRUE(result.isSuccessful());
        EXPECT_EQ(result.value->statusCode, status);
        EXPECT_EQ(result.value->status, "S");
        // One header with a list of two values becomes two entries under the same name.
        EXPECT_EQ(result.value->headers.count("H"), 2u);
        EXPECT_EQ(replyText(sentRequest), "java body");
        // Java settled this future itself, so it must not also be told that native code handled
        // the reply.
        EXPECT_EQ(FarEnd::handledInCppCalls(sent.future), 0);
        EXPECT_TRUE(capture.waitFor(" done [JniFuture id = " + std::to_string(sent.futureId) + "]"));
        EXPECT_TRUE(pendingBecomes(0));
    }
}

TEST_F(PlexwireAndroidTest, FramesThatAnswerNoRequestGoBackToJava) {
    LogCapture capture;
    ScopedLogger logger(0);
    auto [future, sent] = send();
    // The push carries the identifier of the pending request on purpose: a matching id is not
    // enough, the method must be a reply too.
    const std::string pushHeader = R"({"id":")" + sent.requestId + R"(","method":"message"})";
    const std::string push = "PLEXWIRE V3.0 " + std::to_string(pushHeader.size()) + "\r\n" + pushHeader + "\r\n";
    // Three ways to answer nothing: a reply to an unknown identifier, a push, and a frame cut off
    // inside its first line. The last one cannot be parsed and is logged, yet is handed back like
    // the others.
    const std::vector<std::vector<char>> frames = {
        FarEnd::replyFrame("RQ-unknown", 200, "x"),
        std::vector<char>(push.begin(), push.end()),
        {'P', 'L', 'E', 'X', 'W', 'I', 'R', 'E', ' ', 'V', '3', '.', '0', ' ', '2'},
    };
    for (const auto& frame : frames) {
        farEnd_->receive(frame);
        auto handedBack = farEnd_->nextHandedBack();
        ASSERT_TRUE(handedBack);
        EXPECT_EQ(*handedBack, frame);
    }
    EXPECT_TRUE(capture.waitFor("Exception while processing incoming message: "));
    EXPECT_EQ(bridge_->pendingCount(), 1u);
    future.cancel();
    EXPECT_EQ(future.get().code, 2);
}

// Java learns of one object's events in the order they came, or a newer event
// made stale by an older one behind it would lose a change.
TEST_F(SteeredBridgeTest, FramesGoBackToJavaInTheOrderTheyArrivedWhateverOrderTheyRunIn) {
    auto future = bridge_->sendRequestImpl(plainRequest());
    auto sent = farEnd_.nextRequest();
    ASSERT_TRUE(sent);
    // Holding starts after the request is sent, so the held tasks counted below come from incoming
    // frames alone.
    executor_->hold();
    std::vector<std::vector<char>> pushed;
    for (int i = 0; i < 12; ++i) {
        if (i == 5) {
            // A reply completed natively in the middle holds none of them up.
            farEnd_.reply(sent->requestId, 200, "done");
            continue;
        }
        pushed.push_back(pushFrame("P" + std::to_string(i)));
        farEnd_.receive(pushed.back());
    }
    // One task for each frame: eleven pushes, P0 to P11 without P5, and the reply sent in the
    // place of P5.
    ASSERT_EQ(executor_->held(), 12u);
    // Runs the task of P11 first and that of P0 last. A bridge that handed a frame back as soon as
    // its task ran would deliver them exactly reversed.
    executor_->releaseLastFirst();
    for (const auto& frame : pushed) {
        auto handedBack = farEnd_.nextHandedBack();
        ASSERT_TRUE(handedBack);
        EXPECT_EQ(text(*handedBack), text(frame));
    }
    EXPECT_EQ(future.get().value->statusCode, 200);
}

TEST_F(PlexwireAndroidTest, ManyFramesFromTheFarEndGoBackInTheirOrder) {
    std::vector<std::vector<char>> pushed;
    for (int i = 0; i < 400; ++i) {
        pushed.push_back(pushFrame("P" + std::to_string(i)));
        farEnd_->receive(pushed.back());
    }
    // Misplaced frames are counted instead of asserted one by one, so a failure gives one line
    // that shows how many of the 400 were out of order.
    size_t overtaken = 0;
    for (const auto& frame : pushed) {
        auto handedBack = farEnd_->nextHandedBack();
        ASSERT_TRUE(handedBack);
        if (*handedBack != frame) ++overtaken;
    }
    EXPECT_EQ(overtaken, 0u);
}

// Java's call may return only after the reply has come back: the request is in
// the table before Java has its frame, so the reply completes it natively all
// the same, and Java learns of that once its future is attached.
TEST_F(SteeredBridgeTest, AReplyBeforeJavaReturnsFromTheCallCompletesNatively) {
    JNIEnv* env = qrx::testing::JvmEnvironment::env();
    jni_loom::LocalFrame frame(env, 4);
    jclass latchClass = env->FindClass("java/util/concurrent/CountDownLatch");
    // Java's sendRequest waits on this latch after it has recorded the request, which keeps the
    // native call open until countDown.
    jobject gate = env->NewObject(latchClass, env->GetMethodID(latchClass, "<init>", "(I)V"), 1);
    env->SetObjectField(farEnd_.wrapper(),
                        env->GetFieldID(env->GetObjectClass(farEnd_.wrapper()), "sendRequestGate",
                                        "Ljava/util/concurrent/CountDownLatch;"),
                        gate);
    qrx::testing::expectNoException(env);
    executor_->hold();
    auto sentRequest = plainRequest();
    std::optional<cancellable_future<Result>> future;
    // The call blocks until the gate opens, so it needs a thread of its own. The thread fills
    // future, which is read only after the join.
    std::thread sender([&] { future = bridge_->sendRequestImpl(sentRequest); });
    auto sent = farEnd_.nextRequest();
    // Nothing may leave the test between here and the join: destroying a thread that can still be
    // joined ends the process. Results are therefore kept in variables and asserted afterwards.
    bool handedBack = false;
    if (sent) {
        farEnd_.reply(sent->requestId, 200, "early");
        EXPECT_EQ(executor_->held(), 1u);
        // Runs the reply to its end while Java's call is still open.
        executor_->releaseLastFirst();
        // No waiting is needed, because the reply has already run to its end and would have been
        // handed back by now.
        handedBack = farEnd_.nextHandedBack(std::chrono::milliseconds(0)).has_value();
    }
    env->CallVoidMethod(gate, env->GetMethodID(latchClass, "countDown", "()V"));
    sender.join();
    ASSERT_TRUE(sent);
    ASSERT_FALSE(handedBack);
    const Result result = future->get();
    ASSERT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.value->statusCode, 200);
    EXPECT_EQ(replyText(sentRequest), "early");
    // Read without polling: the reply ran before the gate opened, and the call that attaches
    // Java's future returned before the join.
    EXPECT_EQ(FarEnd::handledInCppCalls(sent->future), 1);
    EXPECT_EQ(bridge_->pendingCount(), 0u);
}

// An exception must not cross into the VM, where it would end the process.
TEST_F(SteeredBridgeTest, AFrameTheExecutorRefusesIsLostButNotTheLine) {
    LogCapture capture;
    ScopedLogger logger(0);
    executor_->refuse(true);
    farEnd_.receive(pushFrame("lost"));
    // The exception is caught at the native entry point and logged under that function's name.
    EXPECT_TRUE(capture.waitFor(
        "Exception in Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyRawDataReceived: "));
    executor_->refuse(false);
    const auto next = pushFrame("next");
    farEnd_.receive(next);
    // The lost frame must also give up its place in the hand-back order, or this one would wait
    // behind it for good.
    auto handedBack = farEnd_.nextHandedBack();
    ASSERT_TRUE(handedBack);
    EXPECT_EQ(text(*handedBack), text(next));
}

TEST_F(SteeredBridgeTest, AJavaOutcomeTheExecutorRefusesFailsTheRequest) {
    LogCapture capture;
    ScopedLogger logger(0);
    auto future = bridge_->sendRequestImpl(plainRequest());
    auto sent = farEnd_.nextRequest();
    ASSERT_TRUE(sent);
    executor_->refuse(true);
    // Java reports success, but the outcome cannot be passed on. The caller must still get an
    // answer, so the request fails with code 1 instead of staying unsettled.
    ASSERT_TRUE(FarEnd::complete(sent->future, true, R"({"statusCode":200,"status":"OK","payload":""})"));
    const Result result = future.get();
    EXPECT_FALSE(result.isSuccessful());
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, "Failed to deliver the transport result");
    EXPECT_EQ(result.value, nullptr);
    EXPECT_EQ(bridge_->pendingCount(), 0u);
    EXPECT_TRUE(capture.waitFor("std::bad_alloc"));
}

// A frame is the user's content: a malformed one is logged at critical by its
// error, size and header line alone, and a token reaches no line at any level.
TEST_F(PlexwireAndroidTest, AMalformedFrameIsLoggedWithoutItsContentAndNoTokenIsLogged) {
    LogCapture capture;
    ScopedLogger logger(0);
    // Promises 99 bytes of payload where the body "secret body" has 11. The word secret marks
    // content, in the header as well as in the body, so that a leak can be found by searching the
    // log.
    const std::string header = R"({"id":"secret-id","method":"reply","payload_size":99,"status":{"code":200}})";
    const std::string mismatch =
        "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\nsecret body\r\n";
    const std::string noLineEnd = "PLEXWIRE V3.0 secret body";
    for (const std::string& frame : {mismatch, noLineEnd}) {
        farEnd_->receive(std::vector<char>(frame.begin(), frame.end()));
        // Waiting for each frame to come back before the next is sent keeps the two critical lines
        // in a known order.
        ASSERT_TRUE(farEnd_->nextHandedBack());
    }
    auto update = bridge_->updateToken("token-2");
    auto sent = farEnd_->nextTokenUpdate();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(FarEnd::complete(sent->future, true, ""));
    EXPECT_TRUE(update.get().isSuccessful());
    capture.sync();

    std::vector<std::string> critical;
    for (const auto& entry : capture.entries()) {
        // The token is forbidden in each captured line, while frame content is forbidden only
        // above debug level.
        EXPECT_THAT(entry.text, ::testing::Not(::testing::HasSubstr("token-"))) << entry.text;
        if (entry.priority > platform::LogPriority::Debug) {
            EXPECT_THAT(entry.text, ::testing::Not(::testing::HasSubstr("secret"))) << entry.text;
        }
        if (entry.priority == platform::LogPriority::Fatal) critical.push_back(entry.text);
    }
    const std::string prefix = "Exception while processing incoming message: Can not parse incoming message. ";
    // The sizes follow from the frames: the first is 16 characters of first line, a 75-character
    // header, 11 of body and three line ends of 2, together 108. The second has 25 characters and
    // no line end, so no header line can be quoted.
    EXPECT_THAT(critical,
                ::testing::ElementsAre(
                    ::testing::EndsWith(prefix + "'payload_size' value is not equal to real payload size (99 != 11) "
                                                 "[code 10, frame of 108 bytes, header line \"PLEXWIRE V3.0 75\"]"),
                    ::testing::EndsWith(prefix + "New line symbol is not found. [code 10, frame of 25 bytes]")));
}

TEST_F(PlexwireAndroidTest, JavaLengthIsClampedToTheArray) {
    auto [future, sent] = send();
    const auto frame = FarEnd::replyFrame(sent.requestId, 200, "body");
    // Claims 1000 bytes more than the array holds. The length is cut to the array, so the frame
    // parses as a whole and completes the request.
    farEnd_->receive(frame, static_cast<int>(frame.size()) + 1000);
    EXPECT_EQ(future.get().value->statusCode, 200);

    // A negative length counts as zero: an empty frame is handed back.
    farEnd_->receive(frame, -5);
    auto handedBack = farEnd_->nextHandedBack();
    ASSERT_TRUE(handedBack);
    EXPECT_TRUE(handedBack->empty());

    // A length shorter than the array is respected. The first ten bytes are no complete frame, so
    // just those ten go back.
    farEnd_->receive(frame, 10);
    handedBack = farEnd_->nextHandedBack();
    ASSERT_TRUE(handedBack);
    EXPECT_EQ(*handedBack, std::vector<char>(frame.begin(), frame.begin() + 10));
}

// The reason is raw JSON text, so that a name (with quotes) and a number (without) can go through
// the same test.
struct FailureCase {
    std::string reason;
    int32_t code;
    std::string message;
};

TEST_F(PlexwireAndroidTest, JavaFailuresMapToTheirCodes) {
    // Names and numbers share one mapping: "Timeout" and 2 both give code 3. A reason not known,
    // such as "Other" or 99, gives 1. Codes 2 and 3 come with a fixed message, while the others
    // keep Java's. Java's own code 77 is ignored when a reason is present, but its status 503 is
    // passed on.
    const std::vector<FailureCase> cases = {
        {R"("Cancelled")", 2, "Cancelled by user"}, {R"("Timeout")", 3, "Command timeout reached"},
        {R"("Unauthorized")", 5, "java says"},      {R"("TokenExpired")", 5, "java says"},
        {R"("Other")", 1, "java says"},             {"0", 1, "java says"},
        {"1", 2, "Cancelled by user"},              {"2", 3, "Command timeout reached"},
        {"3", 1, "java says"},                      {"7", 1, "java says"},
        {"8", 6, "java says"},                      {"9", 6, "java says"},
        {"10", 5, "java says"},                     {"11", 5, "java says"},
        {"12", 1, "java says"},                     {"13", 7, "java says"},
        {"99", 1, "java says"},
    };
    for (const auto& c : cases) {
        auto [future, sent] = send();
        ASSERT_TRUE(FarEnd::complete(sent.future, false,
                                     R"({"reason":)" + c.reason + R"(,"status":503,"code":77,"message":"java says"})"));
        const Result result = future.get();
        EXPECT_EQ(result.status, 503) << c.reason;
        EXPECT_EQ(result.code, c.code) << c.reason;
        EXPECT_EQ(result.message, c.message) << c.reason;
        EXPECT_EQ(result.value, nullptr);
    }
}

TEST_F(PlexwireAndroidTest, MalformedJavaJsonFailsTheFuture) {
    auto [future, sent] = send();
    // Valid JSON without the other fields of a response. The reader's exception is kept in the
    // future and thrown again by get, as is the one for text that is not JSON.
    ASSERT_TRUE(FarEnd::complete(sent.future, true, R"({"statusCode":200})"));
    EXPECT_THROW(future.get(), nlohmann::json::type_error);
    auto [failed, failedSent] = send();
    ASSERT_TRUE(FarEnd::complete(failedSent.future, false, "not json"));
    EXPECT_THROW(failed.get(), nlohmann::json::parse_error);
}

// Java's texts are read like every text from outside: bounded in depth, and
// their integers checked.
TEST_F(PlexwireAndroidTest, JavaJsonPastTheReadersLimitsFailsTheRequest) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // The enclosing object adds one level: 255 arrays make 256, which is accepted, and 300 make
    // 301, which is not.
    const std::string shallowEnough = std::string(255, '[') + std::string(255, ']');
    struct Case {
        bool success;
        std::string json;
        const char* failure;  // null: succeeds
    };
    // The depth limit applies to the whole text, even inside a field with no other role here. The
    // numbers are too large for a 32-bit integer; 2147483648 is one above the maximum.
    const std::vector<Case> cases = {
        {true, R"({"statusCode":200,"status":"OK","payload":"","extra":)" + deep + "}", "parse_error"},
        {false, R"({"reason":"Timeout","extra":)" + deep + "}", "parse_error"},
        {true, R"({"statusCode":200,"status":"OK","payload":"","extra":)" + shallowEnough + "}", nullptr},
        {true, R"({"statusCode":4e66,"status":"OK","payload":""})", "out_of_range"},
        {false, R"({"status":3e31})", "out_of_range"},
        {false, R"({"code":2147483648})", "out_of_range"},
    };
    for (const auto& c : cases) {
        auto [future, sent] = send();
        ASSERT_TRUE(FarEnd::complete(sent.future, c.success, c.json));
        std::string failure;
        try {
            future.get();
        } catch (const nlohmann::json::parse_error&) {
            failure = "parse_error";
        } catch (const nlohmann::json::out_of_range&) {
            failure = "out_of_range";
        } catch (const std::exception& error) {
            // An unexpected exception puts its own text here, so the comparison fails and shows
            // it.
            failure = error.what();
        }
        EXPECT_EQ(failure, c.failure ? c.failure : "") << c.json;
    }
    EXPECT_TRUE(pendingBecomes(0));
}

TEST_F(PlexwireAndroidTest, CancellingAsksJavaWhichReportsTheCancellation) {
    auto [future, sent] = send();
    // Cancelling does not settle the future directly. It cancels Java's future, and Java's report
    // of that comes back as code 2.
    future.cancel();
    const Result result = future.get();
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.message, "Cancelled by user");
    EXPECT_EQ(FarEnd::cancelCalls(sent.future), 1);
    // The entry must be gone before the second cancel, which could otherwise still find it and
    // reach Java again.
    EXPECT_TRUE(pendingBecomes(0));
    // The entry is gone: a second cancel reaches nobody.
    future.cancel();
    EXPECT_EQ(FarEnd::cancelCalls(sent.future), 1);
}

TEST_F(PlexwireAndroidTest, ABridgeDroppedWithRequestsInFlightClosesAndCancelsThem) {
    auto [first, firstSent] = send();
    auto [second, secondSent] = send();
    bridge_.reset();
    EXPECT_THAT(farEnd_->calls(), ::testing::ElementsAre("close"));
    // Both futures have to settle although the bridge that made them no longer exists.
    for (auto* pair : {&first, &second}) {
        const Result result = pair->get();
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.message, "Cancelled by user");
    }
    EXPECT_EQ(FarEnd::cancelCalls(firstSent.future), 1);
    EXPECT_EQ(FarEnd::cancelCalls(secondSent.future), 1);
    // Callbacks of the closed wrapper find no bridge.
    farEnd_->reply(firstSent.requestId, 200, "late");
    farEnd_->connected();
}

TEST_F(PlexwireAndroidTest, AnOutcomeReportedInsideTheJavaCallLeavesNoEntry) {
    // Java now reports a timeout before its sendRequest has returned. The entry is filed ahead of
    // that call, so the early outcome can remove it; filed afterwards, it would stay for good.
    farEnd_->setFailRequestsAtOnce(std::string(R"({"reason":"Timeout"})"));
    auto [future, sent] = send();
    EXPECT_EQ(future.get().code, 3);
    EXPECT_TRUE(pendingBecomes(0));
    farEnd_->setFailRequestsAtOnce(std::nullopt);
}

TEST_F(PlexwireAndroidTest, RacingOutcomesCompleteEachRequestOnce) {
    farEnd_->setCompleteHandedBackReplies(true);
    for (int round = 0; round < 40; ++round) {
        auto [future, sent] = send();
        std::atomic<int> continuations{0};
        auto counted = future.then([&](const Result& result) {
            ++continuations;
            return result;
        });
        // Odd rounds send 200, which native code completes itself in a race with Java's 202. Even
        // rounds send 404, which goes back to Java. Either side may win, so the test asks only for
        // a successful result and a single run of the continuation.
        const auto frame = FarEnd::replyFrame(sent.requestId, round % 2 ? 200 : 404, "body");
        const jni_loom::GlobalRef& javaFuture = sent.future;
        std::thread java([&] { FarEnd::complete(javaFuture, true, R"({"statusCode":202,"status":"","payload":""})"); });
        std::thread reply([&] { farEnd_->receive(frame); });
        java.join();
        reply.join();
        EXPECT_TRUE(counted.get().isSuccessful());
        EXPECT_EQ(continuations.load(), 1);
    }
    EXPECT_TRUE(pendingBecomes(0));
}

TEST_F(PlexwireAndroidTest, TokenUpdatesCompleteThroughJavaAndReportStatusZero) {
    auto done = bridge_->updateToken("token-2");
    auto sent = farEnd_->nextTokenUpdate();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->token, "token-2");
    // A successful token update needs no JSON, so the empty text must not be parsed as a response.
    ASSERT_TRUE(FarEnd::complete(sent->future, true, ""));
    EXPECT_TRUE(done.get().isSuccessful());

    auto failing = bridge_->updateToken("token-3");
    sent = farEnd_->nextTokenUpdate();
    ASSERT_TRUE(FarEnd::complete(sent->future, false, R"({"reason":"Unauthorized","status":401,"message":"no"})"));
    const auto failed = failing.get();
    // Java's 401 is dropped, since a token update reports status 0; the code mapped from the
    // reason and the message are kept.
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(failed.message, "no");
    EXPECT_TRUE(pendingBecomes(0));
}

TEST_F(PlexwireAndroidTest, AReplyWithAnEmptyIdNeverCompletesATokenUpdate) {
    auto first = bridge_->updateToken("token-2");
    auto second = bridge_->updateToken("token-3");
    auto firstSent = farEnd_->nextTokenUpdate();
    auto secondSent = farEnd_->nextTokenUpdate();
    ASSERT_TRUE(firstSent && secondSent);
    EXPECT_EQ(bridge_->pendingCount(), 2u);
    // Neither update has a request identifier, so an empty one in a reply must not match either of
    // them. The frame goes back to Java and both stay pending.
    farEnd_->reply("", 200, "");
    EXPECT_TRUE(farEnd_->nextHandedBack());
    EXPECT_EQ(bridge_->pendingCount(), 2u);
    // Both are in the table, so both can be cancelled.
    second.cancel();
    EXPECT_EQ(second.get().code, 2);
    EXPECT_EQ(FarEnd::cancelCalls(secondSent->future), 1);
    first.cancel();
    EXPECT_EQ(first.get().code, 2);
}

TEST_F(PlexwireAndroidTest, RegistrationsAndConnectionCallsReachJava) {
    bridge_->populateInitRegistrations({"b", "a"});
    bridge_->connect();
    bridge_->disconnect();
    EXPECT_THAT(farEnd_->calls(), ::testing::ElementsAre("populateInitRegistrations", "connect", "disconnect"));
    // Given as b, a, the registrations arrive as a, b, so Java sees them sorted whatever order the
    // caller wrote.
    EXPECT_THAT(farEnd_->registrations(), ::testing::ElementsAre("a", "b"));
}

}  // namespace
}  // namespace qrx::plexwire
