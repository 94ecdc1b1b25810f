/*
 * Checks the router that stands between the push client and a notification listener. Message texts
 * are parsed and handed on with a flag that says whether their type is the event type, connection
 * changes become a plain enabled or disabled, and errors end in the log. The listener is a strict
 * mock, so a call that a test does not expect fails it, and a test without expectations thereby
 * proves silence. Counts of log lines cover what the mock cannot see.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/core/ZSNotificationRouter.h"
#include "tests/support/LogCapture.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using ::testing::InSequence;
using testing::LogCapture;
using testing::ScopedLogger;
using ::testing::StrictMock;

class MockListener : public IZSNotificationListener {
public:
    MOCK_METHOD(void, onNotification, (const nlohmann::json& message, bool isEvent), (override));
    MOCK_METHOD(void, onTransportStateChanged, (bool enabled), (override));
};

// Overrides the client interface so that it can be instantiated. The interest test expects
// addNotificationType and nothing else, so under StrictMock a call to another method, or a fifth
// type, fails it.
class MockClient : public plexwire::IClient {
public:
    MOCK_METHOD(cancellable_future<Result>, sendRequest, (std::shared_ptr<IZNHttpRequest> request), (override));
    MOCK_METHOD(void, addObserver, (std::weak_ptr<plexwire::IObserver> observer), (override));
    MOCK_METHOD(void, removeObserver, (std::weak_ptr<plexwire::IObserver> observer), (override));
    MOCK_METHOD(void, connect, (), (override));
    MOCK_METHOD(void, notifyObservers, (), (override));
    MOCK_METHOD(future<ZOperationResult<void>>, updateToken, (const std::string& token), (override));
    MOCK_METHOD(void, disconnect, (), (override));
    MOCK_METHOD(void, reconnect, (), (override));
    MOCK_METHOD(void, restart, (), (override));
    MOCK_METHOD(void, addNotificationType, (const std::string& messageType), (override));
    MOCK_METHOD(void, suspend, (), (override));
    MOCK_METHOD(void, resume, (), (override));
    MOCK_METHOD(void, reportEvent, (const plexwire::StartupEvent& event, const std::string& topic, int32_t flag),
                (override));
};

class ZSNotificationRouterTest : public ::testing::Test {
protected:
    static std::shared_ptr<IZNPayload> payload(const std::string& text) { return makeStringPayload(text); }
    // Syncs before it counts. A test that reads the capture directly, as
    // ConnectionStatesAreHandedOn does, has to call sync itself first.
    int linesContaining(const std::string& needle) {
        capture.sync();
        return static_cast<int>(capture.linesContaining(needle).size());
    }

    // The capture and the logger come before the router: members are built in this order and
    // destroyed in reverse, so both exist when the router logs its construction and its end.
    LogCapture capture;
    ScopedLogger logger{0};
    std::shared_ptr<StrictMock<MockListener>> listener = std::make_shared<StrictMock<MockListener>>();
    std::shared_ptr<ZSNotificationRouter> router = std::make_shared<ZSNotificationRouter>(listener);
};

struct TypeCase {
    std::string type;
    bool isEvent;
};

TEST_F(ZSNotificationRouterTest, EveryTargetedMessageIsPassedOnAndOnlyTheExactEventTypeIsAnEvent) {
    const std::vector<TypeCase> cases = {
        {"zelkor.tessel.event", true},     {"com.zelkor.qrx.vdx.document", false},   {"com.zelkor.qrx.vdx.list", false},
        {"com.zelkor.qrx.vdx.map", false}, {"zelkor.tessel.events", false},          {"zelkor.tessel.even", false},
        {"Zelkor.tessel.event", false},    {"zelkor.vorta.typing_indicator", false},
    };
    const nlohmann::json message = {{"event_type", "document_updated"}, {"id", 3}};
    for (const TypeCase& c : cases) {
        // Verified and cleared for each case, so a wrong flag is reported against its own type.
        // The near misses are one letter more, one letter less and a capital first letter.
        EXPECT_CALL(*listener, onNotification(message, c.isEvent)).Times(1);
        router->onTargetedMessageReceived(c.type, payload(message.dump()));
        ::testing::Mock::VerifyAndClearExpectations(listener.get());
    }
}

TEST_F(ZSNotificationRouterTest, UnparsableMessagesAreLoggedAndDropped) {
    // Cut-off JSON, an empty text and no payload at all: each leaves one line, hence the 3 below,
    // and the strict listener hears nothing.
    for (const auto& body : {payload("{"), payload(""), std::shared_ptr<IZNPayload>()}) {
        router->onTargetedMessageReceived("zelkor.tessel.event", body);
    }
    EXPECT_EQ(linesContaining("NotificationRouter | Failed to parse incoming notification: "), 3);
}

// A message "event_type" and "event" whose event nests that many arrays deep.
std::string nestedMessage(std::size_t depth) {
    return R"({"event_type":"document_updated","event":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(ZSNotificationRouterTest, AMessageNestedTooDeeplyIsDroppedBeforeAnyReaderWalksIt) {
    // 256 levels in all, the object around the event included, still pass.
    EXPECT_CALL(*listener, onNotification(nlohmann::json::parse(nestedMessage(255)), true)).Times(1);
    router->onTargetedMessageReceived("zelkor.tessel.event", payload(nestedMessage(255)));
    ::testing::Mock::VerifyAndClearExpectations(listener.get());
    // One level more, or the 12,000 levels of 24 KB that a worker's stack does
    // not survive being copied, never reach the listener.
    router->onTargetedMessageReceived("zelkor.tessel.event", payload(nestedMessage(256)));
    router->onTargetedMessageReceived("zelkor.tessel.event", payload(nestedMessage(12000)));
    // Two drops, for 256 and for 12000 arrays. The message with 255 arrays left no such line.
    EXPECT_EQ(linesContaining("NotificationRouter | Failed to parse incoming notification: "), 2);
}

TEST_F(ZSNotificationRouterTest, MessagesAfterTheListenerIsGoneAreDroppedSilently) {
    // If the router kept the listener alive, the calls below would reach the strict mock and fail
    // the test.
    listener.reset();
    capture.sync();
    // Cleared after the sync, so that lines written before the listener went do not count.
    capture.clear();
    router->onTargetedMessageReceived("zelkor.tessel.event", payload("{}"));
    router->onConnected();
    EXPECT_EQ(linesContaining("Failed"), 0);
}

TEST_F(ZSNotificationRouterTest, ConnectionStatesAreHandedOn) {
    {
        InSequence order;
        EXPECT_CALL(*listener, onTransportStateChanged(true));
        // Two calls, one for the disconnected and one for the disconnecting callback: a repeated
        // state is handed on again. The other callbacks below have no expectation and must stay
        // silent.
        EXPECT_CALL(*listener, onTransportStateChanged(false)).Times(2);
    }
    router->onConnected();
    router->onDisconnected("Unknown reason");
    router->onDisconnecting("going");
    router->onNotified();
    router->onMessageReceived("untyped");
    router->onTokenExpired();
    router->onTokenAboutToExpire();
    router->onConnecting();
    capture.sync();
    std::vector<std::string> states;
    for (const std::string& text : capture.linesContaining("Transport state changed")) {
        // Cuts off whatever the logger puts before the text, so that the rest of the line is
        // compared as a whole.
        states.push_back(text.substr(text.find("Transport")));
    }
    EXPECT_EQ(states, (std::vector<std::string>{"Transport state changed. Is enabled: 1",
                                                "Transport state changed. Is enabled: 0",
                                                "Transport state changed. Is enabled: 0"}));
}

TEST_F(ZSNotificationRouterTest, TransportErrorsAreOnlyLogged) {
    // No expectation is set, so an error that also reported a transport state would fail here.
    router->onNonFatalError("socket closed", 14);
    router->onFatalError("token rejected", 3);
    EXPECT_EQ(linesContaining("NotificationRouter | Error: socket closed"), 1);
    EXPECT_EQ(linesContaining("NotificationRouter | Fatal Error: token rejected"), 1);
}

TEST_F(ZSNotificationRouterTest, LifetimeLines) {
    // The instance number tells this router's lines from a previous test's late ones.
    const std::string prefix = router->logInstance() + " | Tessel NotificationRouter | ";
    // The destructor's line appears only if the fixture held the last pointer, so a router kept
    // alive elsewhere would fail this test.
    router.reset();
    EXPECT_EQ(linesContaining(prefix + "constructed"), 1);
    EXPECT_EQ(linesContaining(prefix + "destructed"), 1);
}

TEST(ZSNotificationRouterInterestTest, RegistersTheFourTypesInOrder) {
    LogCapture capture;
    ScopedLogger logger(2);
    auto client = std::make_shared<StrictMock<MockClient>>();
    {
        // The sequence ties the four expectations together, so the same types in another order
        // fail as well.
        InSequence order;
        EXPECT_CALL(*client, addNotificationType("com.zelkor.qrx.vdx.document"));
        EXPECT_CALL(*client, addNotificationType("com.zelkor.qrx.vdx.list"));
        EXPECT_CALL(*client, addNotificationType("com.zelkor.qrx.vdx.map"));
        EXPECT_CALL(*client, addNotificationType("zelkor.tessel.event"));
    }
    ZSNotificationRouter::registerInterest(client);
    capture.sync();
    EXPECT_TRUE(capture.contains("Tessel NotificationRouter | Registering interest in notification events"));
}

}  // namespace
}  // namespace qrx
