/*
 * Fires transport callbacks at a PlexwireObserver and checks the three places where an event can
 * show: the state kept in the client context, the calls recorded by the Java listener, and the
 * log. The fixture starts the context as connected, so an event that must leave the state alone is
 * expected to leave that value. A table drives one event per case, each with a new observer. Two
 * further tests cover callbacks that leave no trace and a pair of events sent through one
 * observer.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "jni/PlexwireObserver.h"
#include "tests/jni/ClientListenerFixture.h"
#include "tests/support/LogCapture.h"

namespace chat {
namespace {

using qrx::testing::LogCapture;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// One row of the table: the callback to fire with its arguments, and what the state, the log and
// Java must show afterwards.
struct TransportCase {
    const char* name;
    std::function<void(PlexwireObserver&)> fire;
    // The context's state after the event, which starts at 1 (connected).
    int32_t state;
    // Searched for with the observer's prefix joined in front, so "Error" is not satisfied by a
    // "FatalError" line.
    const char* line;
    // Compared with the whole record, so a second or missing call to Java fails the case.
    const char* java;
};

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const TransportCase& c) { return out << c.name; }

class PlexwireObserverTest : public testing::ClientListenerFixture {
protected:
    // The base set-up runs before its context_ is touched.
    void SetUp() override {
        ClientListenerFixture::SetUp();
        context_->connectionState = connection_state::kConnected;
    }
};

class TransportEventTest : public PlexwireObserverTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportEventTest, KeepsTheStateAndTellsJava) {
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    PlexwireObserver observer(context_.get());
    GetParam().fire(observer);
    EXPECT_EQ(context_->connectionState.load(), GetParam().state);
    EXPECT_EQ(clientRecord_.calls(), GetParam().java);
    // Synchronised before the texts are read, so that lines logged by the event are counted.
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string("PlexwireObserver | ") + GetParam().line)));
}

using P = PlexwireObserver;

// Disconnecting is told to Java as CONNECTING, with state 0, as there is no separate value for it
// here. For fatal errors the row with code 14 gives DENIED and state 3, while codes 0 and 13 give
// FATAL_ERROR and state 5. The token rows reach Java but keep the starting 1.
INSTANTIATE_TEST_SUITE_P(
    Events, TransportEventTest,
    ::testing::Values(
        TransportCase{"Connecting", [](P& o) { o.onConnecting(); }, 0, "Connecting",
                      "onConnectionStateChange(CONNECTING)"},
        TransportCase{"Connected", [](P& o) { o.onConnected(); }, 1, "Connected", "onConnectionStateChange(CONNECTED)"},
        TransportCase{"Disconnecting", [](P& o) { o.onDisconnecting("bye"); }, 0, "Disconnecting",
                      "onConnectionStateChange(CONNECTING)"},
        TransportCase{"Disconnected", [](P& o) { o.onDisconnected("Unknown reason"); }, 2, "Disconnected",
                      "onConnectionStateChange(DISCONNECTED)"},
        // Reported although the transport may still be connected.
        TransportCase{"NonFatalError", [](P& o) { o.onNonFatalError("timeout", 0); }, 4, "Error",
                      "onConnectionStateChange(ERROR)"},
        TransportCase{"Denied", [](P& o) { o.onFatalError("401", 14); }, 3, "Denied",
                      "onConnectionStateChange(DENIED)"},
        TransportCase{"FatalError", [](P& o) { o.onFatalError("gone", 0); }, 5, "FatalError",
                      "onConnectionStateChange(FATAL_ERROR)"},
        TransportCase{"FatalErrorOfAnotherKind", [](P& o) { o.onFatalError("gone", 13); }, 5, "FatalError",
                      "onConnectionStateChange(FATAL_ERROR)"},
        TransportCase{"TokenExpired", [](P& o) { o.onTokenExpired(); }, 1, "Token has expired", "onTokenExpired()"},
        TransportCase{"TokenAboutToExpire", [](P& o) { o.onTokenAboutToExpire(); }, 1, "Token is about to expire",
                      "onTokenAboutToExpire()"}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

// The targeted message is passed as null, so the observer has to ignore it without reading it. The
// absence of log lines means something only after the capture has been synchronised.
TEST_F(PlexwireObserverTest, MessagesAndNotificationsDoNothing) {
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    PlexwireObserver observer(context_.get());
    observer.onNotified();
    observer.onMessageReceived("{}");
    observer.onTargetedMessageReceived("zelkor.vorta.typing_indicator", nullptr);
    capture.sync();
    EXPECT_THAT(capture.texts(), Not(Contains(HasSubstr("PlexwireObserver"))));
    EXPECT_EQ(context_->connectionState.load(), connection_state::kConnected);
    EXPECT_EQ(clientRecord_.calls(), "");
}

// The second event must not swallow or replace the first: the state is checked between the two,
// and the record holds both calls in order, joined by a semicolon.
TEST_F(PlexwireObserverTest, DisconnectingThenDisconnectedReportsBoth) {
    PlexwireObserver observer(context_.get());
    observer.onDisconnecting("bye");
    EXPECT_EQ(context_->connectionState.load(), connection_state::kConnecting);
    observer.onDisconnected("bye");
    EXPECT_EQ(context_->connectionState.load(), connection_state::kDisconnected);
    EXPECT_EQ(clientRecord_.calls(), "onConnectionStateChange(CONNECTING);onConnectionStateChange(DISCONNECTED)");
}

}  // namespace
}  // namespace chat
