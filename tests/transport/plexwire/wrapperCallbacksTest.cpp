// The wrapper's natives and JniFuture's export, called from Java as the real
// wrapper calls them.

#include <gmock/gmock.h>

#include <thread>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/support/CallRecorder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/plexwire/FarEnd.h"
#include "transport/plexwire/JniErrorInfo.h"
#include "transport/plexwire/JniFuture.h"
#include "transport/plexwire/PlexwireAndroid.h"

namespace qrx::plexwire {
namespace {

using qrx::testing::FarEnd;
using qrx::testing::JvmEnvironment;
using qrx::testing::LogCapture;
using qrx::testing::RecordingExecutor;
using qrx::testing::ScopedLogger;
using ::testing::ElementsAre;

// Runs during static initialisation, before main, so the call is made before any test starts. The
// comma operator discards what it returns and leaves true as the value to initialise with.
const bool kEnvironment = (qrx::testing::addTransportJvmEnvironment(), true);

// Turns each callback into one line of text, so a test can check order and arguments by comparing
// a single list. It also notes which threads called it and whether two calls were ever inside at
// once.
class RecordingNativeObserver : public INativePlexwireObserver {
public:
    void onConnecting() override { record("connecting"); }
    void onConnected() override { record("connected"); }
    void onDisconnected(std::string reason) override { record("disconnected " + reason); }
    void onNonFatalError(ZErrorInfo error) override { record("nonfatal " + describe(error)); }
    void onFatalError(ZErrorInfo error) override { record("fatal " + describe(error)); }
    void onMessageReceived(std::string message) override { record("message " + message); }
    void onTargetedMessageReceived(std::string type, std::string payload) override {
        record("targeted " + type + " " + payload);
    }
    void onTokenExpired() override { record("expired"); }
    void onTokenAboutToExpire() override { record("aboutToExpire"); }

    bool waitForCalls(size_t count) { return recorder_.waitForCalls(count); }
    std::vector<std::string> calls() const { return recorder_.calls(); }
    // Sticky: once set it is never cleared, so one overlap anywhere in a test is enough to fail
    // it.
    bool overlapped() const { return overlapped_; }
    bool ranOn(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.count(thread) > 0;
    }

private:
    // Gives "status/code message", for example "503/9 slow". The " caused" suffix makes an
    // unexpected cause break an exact match.
    static std::string describe(const ZErrorInfo& error) {
        return std::to_string(error.status) + "/" + std::to_string(error.code) + " " + error.message +
               (error.cause ? " caused" : "");
    }
    // Detects overlap without preventing it: exchange returns the previous value, so true means
    // another call has entered and not yet left.
    void record(std::string call) {
        if (inside_.exchange(true)) overlapped_ = true;
        // Gives up the time slice while marked as inside, which makes a concurrent call more
        // likely to be caught.
        std::this_thread::yield();
        {
            // Taken only after the overlap check. Held from the start, it would serialise the
            // callers itself and hide the overlap being looked for.
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.insert(std::this_thread::get_id());
        }
        inside_ = false;
        // Recorded last, so that when a waiting test sees the call counted, its thread and any
        // overlap are already noted.
        recorder_.record(std::move(call));
    }
    qrx::testing::CallRecorder recorder_;
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
    std::atomic<bool> inside_{false};
    std::atomic<bool> overlapped_{false};
};

class WrapperCallbacksTest : public ::testing::Test {
protected:
    WrapperCallbacksTest() {
        bridge_ = std::make_shared<PlexwireAndroid>(executor_, "wss://h:443/v3/wsconnect", false, AuthData{},
                                                    ClientMetadata{});
        // Taken in the constructor body, because the far end to fetch is that of the bridge built
        // just above; hence the optional.
        farEnd_.emplace(FarEnd::last());
        bridge_->addObserver(observer_);
    }
    ~WrapperCallbacksTest() override {
        // The fixture's reference to the bridge goes first, while the executor it was given is
        // still running.
        bridge_.reset();
        executor_->stop();
    }

    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(4);
    std::shared_ptr<RecordingNativeObserver> observer_ = std::make_shared<RecordingNativeObserver>();
    std::shared_ptr<PlexwireAndroid> bridge_;
    std::optional<FarEnd> farEnd_;
};

// The events are raised on the test's own thread, so the last check proves that callbacks are
// handed over rather than run inside the Java call.
TEST_F(WrapperCallbacksTest, EventsArriveOnExecutorThreadsOneAtATimeInJavaOrder) {
    farEnd_->connecting();
    farEnd_->connected();
    farEnd_->disconnected("gone away");
    // The leading 2 is the reason, which ZErrorInfo has no field for; only 503, 9 and the text
    // reach the observer.
    farEnd_->nonFatalError(2, 503, 9, "slow");
    farEnd_->fatalError(0, 0, 7, "M");
    farEnd_->tokenAboutToExpire();
    farEnd_->tokenExpired();
    farEnd_->targetedMessage("A", "B");
    // Delivery is asynchronous, so the list is read only after all eight events have arrived.
    ASSERT_TRUE(observer_->waitForCalls(8));
    EXPECT_THAT(observer_->calls(), ElementsAre("connecting", "connected", "disconnected gone away",
                                                "nonfatal 503/9 slow", "fatal 0/7 M", "aboutToExpire", "expired",
                                                "targeted A B"));
    EXPECT_FALSE(observer_->overlapped());
    EXPECT_FALSE(observer_->ranOn(std::this_thread::get_id()));
}

// The flag selects the callback: false arrives as nonfatal, true as fatal. Both get status 0, code
// 0 and the default text.
TEST_F(WrapperCallbacksTest, AnErrorWithoutErrorInfoIsAnUnknownError) {
    farEnd_->errorWithoutInfo(false);
    farEnd_->errorWithoutInfo(true);
    ASSERT_TRUE(observer_->waitForCalls(2));
    EXPECT_THAT(observer_->calls(), ElementsAre("nonfatal 0/0 Unknown error", "fatal 0/0 Unknown error"));
}

// Four threads raise 25 events each, so 100 calls are awaited. The calls are identical, so only
// overlap is checked, not order.
TEST_F(WrapperCallbacksTest, EventsFromManyJavaThreadsNeverOverlap) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i) farEnd_->connected();
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(observer_->waitForCalls(100));
    EXPECT_FALSE(observer_->overlapped());
}

TEST_F(WrapperCallbacksTest, CallbacksOfAWrapperWhoseBridgeIsGoneAreDropped) {
    LogCapture capture;
    ScopedLogger logger(0);
    // A copy that outlives the bridge, standing for a Java wrapper that still calls back after its
    // native side has gone.
    FarEnd orphan = *farEnd_;
    bridge_.reset();
    orphan.connected();
    orphan.targetedMessage("A", "B");
    orphan.reply("RQ1", 200, "x");
    // The log is synchronised before it is searched, so that lines just written are found.
    capture.sync();
    EXPECT_TRUE(capture.contains("Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnected"));
    EXPECT_TRUE(capture.contains("Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyRawDataReceived"));
    // Nothing may be handed back for the reply. Absence can only be shown by waiting, so the 100
    // ms bounds the test's duration and also gives a stray observer call time to show up before
    // the next check.
    EXPECT_FALSE(orphan.nextHandedBack(std::chrono::milliseconds(100)));
    EXPECT_TRUE(observer_->calls().empty());
}

// Reasons 0, 1, 2, 10 and 11 are kept; the others in the table, including the neighbours 3 and 12
// and the negative -1, become 0. Status, code and message must survive even when the reason is
// dropped.
TEST(JniErrorInfoFromJavaTest, KeepsOnlyTheNamedReasons) {
    JNIEnv* env = JvmEnvironment::env();
    const std::vector<std::pair<int, int>> table = {{0, 0},   {1, 1},   {2, 2},  {3, 0},  {8, 0},
                                                    {10, 10}, {11, 11}, {12, 0}, {13, 0}, {-1, 0}};
    for (const auto& [value, kept] : table) {
        // One frame per row frees that row's local references, which would otherwise pile up until
        // the loop's caller returned to Java.
        jni_loom::LocalFrame frame(env, 8);
        const JniErrorInfo error = JniErrorInfo::fromJava(env, qrx::testing::javaErrorInfo(env, value, 401, 20103, "m\u00e9"));
        EXPECT_EQ(error.reason, kept) << value;
        EXPECT_EQ(error.status, 401);
        EXPECT_EQ(error.code, 20103);
        EXPECT_EQ(error.message, "m\u00e9");
    }
}

TEST(JniErrorInfoFromJavaTest, ANullErrorInfoIsAnUnknownError) {
    const JniErrorInfo error = JniErrorInfo::fromJava(JvmEnvironment::env(), nullptr);
    EXPECT_EQ(error.reason, 0);
    EXPECT_EQ(error.status, 0);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.message, "Unknown error");
}

// Goes through the Java class's static method, so the lookup and binding of the native are
// exercised along with its body. A null json is passed on as a Java null.
void notifyCompleted(int futureId, bool success, const char* json) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jclass futureClass = env->FindClass("com/zelkor/conversations/plexwire/JniFuture");
    // The signature stands for int, boolean and String arguments and a void result; it must match
    // the Java declaration, or the lookup returns null with an exception pending.
    env->CallStaticVoidMethod(futureClass,
                              env->GetStaticMethodID(futureClass, "nativeNotifyCompleted", "(IZLjava/lang/String;)V"),
                              futureId, success ? JNI_TRUE : JNI_FALSE,
                              json ? jni_loom::JavaStringFromStdString(env, json) : nullptr);
    // A pending exception would make most later JNI calls invalid, so it is checked here, close to
    // its source.
    qrx::testing::expectNoException(env);
}

TEST(NativeNotifyCompletedTest, CompletesTheRegisteredFutureWithJavasText) {
    auto executor = std::make_shared<RecordingExecutor>(2);
    // The cast gives both list elements the type const char*; a bare nullptr would stop the list's
    // type from being deduced.
    for (const char* json : {R"({"statusCode":200,"status":"OK","payload":""})", static_cast<const char*>(nullptr)}) {
        auto future = std::make_shared<JniFuture>(executor);
        auto result = future->getFuture();
        notifyCompleted(future->id(), true, json);
        const auto completed = result.get();
        EXPECT_TRUE(completed->isSuccess());
        // A Java null arrives as empty text, and success still depends on the flag alone.
        EXPECT_EQ(completed->json, json ? json : "");
        // Completion carries the raw text only: even a full reply leaves response null.
        EXPECT_EQ(completed->response, nullptr);
    }
    auto failing = std::make_shared<JniFuture>(executor);
    auto failed = failing->getFuture();
    notifyCompleted(failing->id(), false, R"({"reason":"Timeout"})");
    EXPECT_FALSE(failed.get()->isSuccess());
    executor->stop();
}

TEST(NativeNotifyCompletedTest, UnknownOrGoneIdentifiersAreIgnored) {
    auto executor = std::make_shared<RecordingExecutor>(1);
    auto gone = std::make_shared<JniFuture>(executor);
    // Read before the reset, since the identifier has to outlast the future it belonged to.
    const int goneId = gone->id();
    gone.reset();
    notifyCompleted(goneId, true, "{}");
    // 1 << 30 is 1073741824, far above the identifiers a test run would be expected to reach.
    notifyCompleted(1 << 30, true, "{}");
    // The registry still serves the living.
    auto living = std::make_shared<JniFuture>(executor);
    auto result = living->getFuture();
    notifyCompleted(living->id(), true, "{}");
    EXPECT_EQ(result.get()->json, "{}");
    executor->stop();
}

}  // namespace
}  // namespace qrx::plexwire
