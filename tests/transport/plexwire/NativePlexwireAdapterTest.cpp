/*
 * Checks how NativePlexwireAdapter passes calls down to a platform transport and events up to
 * observers. Tests play the platform by calling the adapter's event methods directly, and a fake
 * transport records what the adapter asks of it. Observers are told on a strand of the executor,
 * so a test waits for a number of recorded calls, or for a marker sent with notifyObservers(),
 * before it compares. A new observer is first told the current connection state, and that call
 * counts in the numbers awaited. Calls to the platform are compared without waiting.
 */
#include "transport/plexwire/NativePlexwireAdapter.h"

#include <gmock/gmock.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/CallRecorder.h"
#include "tests/support/Latch.h"
#include "tests/support/RecordingExecutor.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/plexwire/INotificationObserver.h"

// The adapter over a platform transport of the test's own: no VM needed.
namespace qrx::plexwire {
namespace {

using qrx::testing::Latch;
using qrx::testing::RecordingExecutor;
using ::testing::ElementsAre;

// Stands in for the transport below the adapter. It records what it is asked and keeps the last
// request and the token promise, so that a test decides when and how a token update ends.
// Registering observers does nothing, because the tests raise the events on the adapter
// themselves.
class FakePlatform final : public INativePlexwire, public qrx::testing::CallRecorder {
public:
    jobject nativeRef() override { return nullptr; }
    void connect() override { record("connect"); }
    void disconnect() override { record("disconnect"); }
    cancellable_future<ZOperationResult<std::shared_ptr<IZNHttpResponse>>> sendRequestImpl(
        std::shared_ptr<IZNHttpRequest> request) override {
        record("sendRequestImpl");
        lastRequest = std::move(request);
        // Resolved before it is returned, so a test can call get() on the adapter's result without
        // anyone completing it.
        return resolvedFuture(ZOperationResult<std::shared_ptr<IZNHttpResponse>>(std::make_shared<IZNHttpResponse>()));
    }
    cancellable_future<ZOperationResult<void>> updateToken(const std::string& token) override {
        record("updateToken " + token);
        // A new promise replaces the previous one at each update, so a test must settle
        // tokenPromise before it starts the next update. Cancelling the returned future has no
        // effect here.
        tokenPromise = std::make_shared<promise<ZOperationResult<void>>>(executors::Sync::instance());
        return cancellable_future<ZOperationResult<void>>(tokenPromise->getFuture(), [] {});
    }
    void populateInitRegistrations(const std::set<std::string>& types) override {
        std::string joined = "registrations";
        // A std::set iterates in sorted order, so the recorded text does not depend on the order
        // in which types were added.
        for (const auto& type : types) joined += " " + type;
        record(joined);
    }
    void addObserver(std::weak_ptr<INativePlexwireObserver>) override {}
    void removeObserver(std::weak_ptr<INativePlexwireObserver>) override {}

    std::shared_ptr<IZNHttpRequest> lastRequest;
    std::shared_ptr<promise<ZOperationResult<void>>> tokenPromise;
};

// Records each call as text.
class RecordingObserver : public IObserver, public qrx::testing::CallRecorder {
public:
    void onConnecting() override { record("connecting"); }
    void onConnected() override { record("connected"); }
    void onNotified() override { record("notified"); }
    void onDisconnecting(const std::string& reason) override { record("disconnecting " + reason); }
    void onDisconnected(const std::string& reason) override { record("disconnected " + reason); }
    void onNonFatalError(const std::string& message, int kind) override {
        record("nonfatal " + message + " " + std::to_string(kind));
    }
    void onFatalError(const std::string& message, int kind) override {
        record("fatal " + message + " " + std::to_string(kind));
    }
    void onMessageReceived(const std::string& message) override { record("message " + message); }
    void onTargetedMessageReceived(const std::string& type, const std::shared_ptr<IZNPayload>& payload) override {
        // The text is built from pointer and length, as the payload need not end in a zero byte.
        // The payload is stored after the call is recorded, so a test that wants payloads() has to
        // wait for a later call as well.
        record("targeted " + type + " " + std::string(payload->data(), payload->size()));
        std::lock_guard<std::mutex> lock(mutex_);
        payloads_.push_back(payload);
    }
    void onTokenExpired() override { record("expired"); }
    void onTokenAboutToExpire() override { record("aboutToExpire"); }

    // Returns a copy made under the lock, since the strand may still be appending while the test
    // thread reads.
    std::vector<std::shared_ptr<IZNPayload>> payloads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return payloads_;
    }

private:
    // Guards payloads_, which is written on the strand and read on the test thread.
    std::mutex mutex_;
    std::vector<std::shared_ptr<IZNPayload>> payloads_;
};

class NativePlexwireAdapterTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the executor is stopped while the adapter and the
    // platform still exist.
    ~NativePlexwireAdapterTest() override { executor_->stop(); }

    // Registers a new recorder. Its first recorded call is the catch-up with the current state,
    // not an event the test raised.
    std::shared_ptr<RecordingObserver> observe() {
        auto observer = std::make_shared<RecordingObserver>();
        adapter_->addObserver(observer);
        return observer;
    }

    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(4);
    std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
    std::shared_ptr<NativePlexwireAdapter> adapter_ = std::make_shared<NativePlexwireAdapter>(executor_, platform_);
};

TEST_F(NativePlexwireAdapterTest, ANewObserverLearnsTheStateOnTheStrand) {
    auto early = observe();
    ASSERT_TRUE(early->waitForCalls(1));
    EXPECT_THAT(early->calls(), ElementsAre("disconnected Unknown reason"));

    adapter_->onConnected();
    // Waits until the connection has been delivered, so that the second observer joins in a
    // settled state.
    ASSERT_TRUE(early->waitForCalls(2));
    auto late = observe();
    ASSERT_TRUE(late->waitForCalls(1));
    EXPECT_THAT(late->calls(), ElementsAre("connected"));
    // Listed once, told twice.
    adapter_->addObserver(late);
    adapter_->notifyObservers();
    // Three calls: two catch-ups, one for each addObserver(), and a single notification. A double
    // entry in the list would have produced a fourth.
    ASSERT_TRUE(late->waitForCalls(3));
    EXPECT_THAT(late->calls(), ElementsAre("connected", "connected", "notified"));
    EXPECT_THAT(early->calls(), ElementsAre("disconnected Unknown reason", "connected", "notified"));
}

// Connection events from the platform, the catch-up calls of new observers among
// them: whatever the timing, each observer ends up believing the adapter's state.
class StateObserver : public INotificationObserver {
public:
    // Called on the strand only, so it needs no lock; ThreadSanitizer checks that.
    void onConnected() override { enter("connected"); }
    void onDisconnected(const std::string&) override { enter("disconnected"); }
    // Serves as a marker: once it arrives, the calls queued on the strand before it have run.
    void onNotified() override { notified_.countDown(); }

    // Reads states_ without a lock, so call it only after notified_ has been waited for. Gives an
    // empty string when no state was ever told.
    std::string last() const { return states_.empty() ? "" : states_.back(); }
    bool overlapped() const { return overlapped_; }
    Latch notified_{1};

protected:
    void enter(const char* state) {
        // exchange() returns the previous value, so true means another call is still inside. The
        // yield below widens the window in which such an overlap would show.
        if (inside_.exchange(true)) overlapped_ = true;
        states_.push_back(state);
        std::this_thread::yield();
        inside_ = false;
    }

private:
    std::vector<std::string> states_;
    std::atomic<bool> inside_{false};
    std::atomic<bool> overlapped_{false};
};

TEST_F(NativePlexwireAdapterTest, ACatchUpNeverLandsAfterANewerDisconnection) {
    // The platform disconnects just as the new observer is told "connected". A
    // call made off the executor could be overtaken, so the fixture lets the
    // disconnection through before it records; on the strand it cannot come
    // sooner than after the call, and the fixture does not wait.
    class Overtaken : public StateObserver {
    public:
        Overtaken(NativePlexwireAdapter& adapter, AbstractExecutor& executor)
            : adapter_(adapter), executor_(executor) {}
        void onConnected() override {
            // Only the first call sends the disconnection; further "connected" calls are just
            // recorded.
            if (!disconnectSent_.exchange(true)) {
                adapter_.onDisconnected("R");
                // Waiting on the executor's own thread would hang, as the disconnection cannot be
                // delivered until this call has left the strand.
                if (!executor_.ioContext().get_executor().running_in_this_thread()) {
                    EXPECT_TRUE(disconnected_.wait());
                }
            }
            // Recorded last on purpose. If the disconnection could overtake this call, the states
            // would read "disconnected", "connected" and last() would be wrong; on the strand they
            // read "connected", "disconnected".
            enter("connected");
        }
        void onDisconnected(const std::string& reason) override {
            // Records the state before counting down, so whoever waits on the latch finds it in
            // the list.
            StateObserver::onDisconnected(reason);
            disconnected_.countDown();
        }
        Latch disconnected_{1};

    private:
        NativePlexwireAdapter& adapter_;
        AbstractExecutor& executor_;
        std::atomic<bool> disconnectSent_{false};
    };
    // A first observer proves that the connection has passed through the strand, so the catch-up
    // of the next one is sure to say "connected".
    auto settled = observe();
    adapter_->onConnected();
    ASSERT_TRUE(settled->waitForCalls(2));
    auto observer = std::make_shared<Overtaken>(*adapter_, *executor_);
    adapter_->addObserver(observer);
    // The marker may be sent only after the disconnection has been delivered, or it would say
    // nothing about the final state.
    ASSERT_TRUE(observer->disconnected_.wait());
    adapter_->notifyObservers();
    ASSERT_TRUE(observer->notified_.wait());
    EXPECT_EQ(observer->last(), "disconnected");
    EXPECT_FALSE(observer->overlapped());
}

TEST_F(NativePlexwireAdapterTest, ObserversAddedWhileTheStateFlipsEndUpInTheFinalState) {
    // An even number, so the last flip, i = 1000, is a disconnection. The expectation below is
    // computed from the parity and follows if this value changes.
    constexpr int kFlips = 1000;
    constexpr int kObservers = 100;
    // One count for the platform thread and one for the test thread, so that flipping and adding
    // begin together.
    Latch start(2);
    std::thread platform([&] {
        start.arriveAndWait();
        for (int i = 1; i <= kFlips; ++i) {
            if (i % 2) {
                adapter_->onConnected();
            } else {
                adapter_->onDisconnected("flip");
            }
        }
    });
    std::vector<std::shared_ptr<StateObserver>> observers;
    start.arriveAndWait();
    for (int i = 0; i < kObservers; ++i) {
        observers.push_back(std::make_shared<StateObserver>());
        adapter_->addObserver(observers.back());
    }
    // All flips have been issued once the thread is joined, which makes the notification that
    // follows a marker behind the final state.
    platform.join();
    adapter_->notifyObservers();
    // The flips queue many strand posts; under an emulator on a busy machine
    // draining them can take longer than the usual guard against a hang.
    for (const auto& observer : observers) {
        ASSERT_TRUE(observer->notified_.wait(std::chrono::minutes(3)));
        EXPECT_EQ(observer->last(), kFlips % 2 ? "connected" : "disconnected");
        EXPECT_FALSE(observer->overlapped());
    }
}

TEST_F(NativePlexwireAdapterTest, EventsReachEveryObserverInOrder) {
    auto first = observe();
    auto second = observe();
    adapter_->onConnecting();
    adapter_->onConnected();
    // One disconnection event gives two calls, "disconnecting R" and then "disconnected R". With
    // the catch-up call, the eleven events therefore make thirteen entries.
    adapter_->onDisconnected("R");
    adapter_->onNonFatalError(ZErrorInfo(401, 3, "soft"));
    // Error arguments are status, code and message. Status 308 alone does not decide the kind:
    // code 51232 gives 14 and 51231 gives 0, while status 410 gives 14 with code 0.
    adapter_->onFatalError(ZErrorInfo(308, 51232, "moved"));
    adapter_->onFatalError(ZErrorInfo(308, 51231, "moved"));
    adapter_->onFatalError(ZErrorInfo(410, 0, "gone"));
    adapter_->onMessageReceived("M");
    adapter_->onTargetedMessageReceived("T", "P");
    adapter_->onTokenAboutToExpire();
    adapter_->onTokenExpired();
    const std::vector<std::string> expected = {"disconnected Unknown reason",
                                               "connecting",
                                               "connected",
                                               "disconnecting R",
                                               "disconnected R",
                                               "nonfatal soft 0",
                                               "fatal moved 14",
                                               "fatal moved 0",
                                               "fatal gone 14",
                                               "message M",
                                               "targeted T P",
                                               "aboutToExpire",
                                               "expired"};
    for (auto* observer : {first.get(), second.get()}) {
        ASSERT_TRUE(observer->waitForCalls(expected.size()));
        EXPECT_EQ(observer->calls(), expected);
    }
    // Each observer has a payload of its own.
    EXPECT_NE(first->payloads().at(0), second->payloads().at(0));
}

TEST_F(NativePlexwireAdapterTest, KeepsTheLastErrorThroughLaterEvents) {
    EXPECT_FALSE(adapter_->getLastError());
    adapter_->onNonFatalError(ZErrorInfo(0, 1, "first"));
    adapter_->onFatalError(ZErrorInfo(500, 2, "second"));
    adapter_->onConnected();
    // Read without waiting for the strand, so the error has to be stored by the time the event
    // call returns. A newer error replaces the older one, fatal or not, and a later connection
    // does not clear it.
    auto last = adapter_->getLastError();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 500);
    EXPECT_EQ(last->code, 2);
    EXPECT_EQ(last->message, "second");
}

TEST_F(NativePlexwireAdapterTest, ConnectSendsTheRegistrationsFirstReconnectDoesNot) {
    adapter_->addNotificationType("b.type");
    adapter_->addNotificationType("a.type");
    // The repeated type is sent once, and the list arrives sorted. "c.type" is added after
    // connect() and reaches the platform by neither reconnect() nor restart(), as the calls below
    // hold a single registrations entry.
    adapter_->addNotificationType("b.type");
    adapter_->connect();
    adapter_->addNotificationType("c.type");
    adapter_->reconnect();
    adapter_->restart();
    adapter_->disconnect();
    EXPECT_THAT(platform_->calls(), ElementsAre("registrations a.type b.type", "connect", "connect", "disconnect",
                                                "connect", "disconnect"));
}

TEST_F(NativePlexwireAdapterTest, ANullRequestFailsWithoutReachingThePlatform) {
    // Stands outside the try block: the call itself must not throw, and the error has to come out
    // of the future's get().
    auto result = adapter_->sendRequest(std::shared_ptr<IZNHttpRequest>());
    try {
        result.get();
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Empty request");
    }
    EXPECT_TRUE(platform_->calls().empty());

    auto request = makeHttpRequest(ZUri("https://h/p"), GET, {}, std::nullopt, nullptr);
    EXPECT_TRUE(adapter_->sendRequest(std::shared_ptr<IZNHttpRequest>(request)).get().isSuccessful());
    // The same request object reaches the platform, not a rebuilt one.
    EXPECT_EQ(platform_->lastRequest, request);
}

TEST_F(NativePlexwireAdapterTest, ASuccessfulTokenUpdateWhileConnectedTellsObserversAgain) {
    // The connection has to exist before the update starts, since the next test shows that
    // connecting in between is not enough.
    adapter_->onConnected();
    auto observer = observe();
    auto update = adapter_->updateToken("T2");
    platform_->tokenPromise->setValue(ZOperationResult<void>());
    EXPECT_TRUE(update.get().isSuccessful());
    ASSERT_TRUE(observer->waitForCalls(2));
    // Entry 0 is the catch-up from observe(); entry 1 is the repetition caused by the successful
    // update.
    EXPECT_EQ(observer->calls().at(1), "connected");
    EXPECT_EQ(platform_->calls().back(), "updateToken T2");
}

TEST_F(NativePlexwireAdapterTest, ATokenUpdateStartedDisconnectedOrFailedTellsNothing) {
    auto observer = observe();
    auto whileDown = adapter_->updateToken("T2");
    // Connecting after the update has started gives the one "connected" in the final list. The
    // success that follows must not add a second.
    adapter_->onConnected();
    platform_->tokenPromise->setValue(ZOperationResult<void>());
    EXPECT_TRUE(whileDown.get().isSuccessful());

    auto failing = adapter_->updateToken("T3");
    platform_->tokenPromise->setValue(ZOperationResult<void>(ZErrorInfo(0, 5, "denied")));
    const auto failed = failing.get();
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(failed.message, "denied");
    // A failed update is reported through its own future alone and is not kept as the adapter's
    // last error.
    EXPECT_FALSE(adapter_->getLastError());

    // A marker through the same strand: everything posted before it has run.
    adapter_->notifyObservers();
    ASSERT_TRUE(observer->waitForCalls(3));
    EXPECT_THAT(observer->calls(), ElementsAre("disconnected Unknown reason", "connected", "notified"));
}

TEST_F(NativePlexwireAdapterTest, EventsFromManyThreadsAreDeliveredOneAtATime) {
    class Exclusive : public INotificationObserver {
    public:
        void onNotified() override {
            // A failure here means two threads were inside the observer at once; the yield makes
            // such an overlap more likely to be seen.
            EXPECT_FALSE(inside_.exchange(true));
            std::this_thread::yield();
            inside_ = false;
            done_.countDown();
        }
        std::atomic<bool> inside_{false};
        // Four threads with 100 notifications each, so a lost one leaves the wait below
        // unfinished.
        Latch done_{400};
    };
    auto observer = std::make_shared<Exclusive>();
    adapter_->addObserver(observer);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 100; ++i) adapter_->notifyObservers();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(observer->done_.wait());
}

}  // namespace
}  // namespace qrx::plexwire
