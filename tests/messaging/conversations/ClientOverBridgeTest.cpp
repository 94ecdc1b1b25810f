// The assembled client over the real transport bridge: its requests go out as
// frames through the Java wrapper stand-in, the pump hands them to the
// simulated messaging and Tessel services, and their answers and pushes come
// back as frames, until every conversation is synchronised.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/messages/createMessagingClient.h"
#include "tests/messaging/conversations/StandInMaker.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"
#include "tests/support/tessel/ServicesByHost.h"
#include "tests/support/tessel/TesselService.h"
#include "tests/support/plexwire/makeBridgeClient.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;

const bool kEnvironment = (addTransportJvmEnvironment(), true);

// The listener's synchronisation values so far.
std::vector<std::string> syncEvents(const RecordingListener& listener) {
    std::vector<std::string> events;
    for (const auto& text : listener.texts()) {
        if (text.rfind("sync ", 0) == 0) events.push_back(text);
    }
    return events;
}

TEST(ClientOverBridgeTest, ATokenReachesEveryConversationSynchronised) {
    LogCapture capture;
    ScopedLogger logger{0};
    auto executor = std::make_shared<RecordingExecutor>(4);
    auto tessel = std::make_shared<TesselService>();
    auto messaging = std::make_shared<MessagingService>(tessel);
    messaging->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    for (const char* sid : {"CH1", "CH2", "CH3"}) {
        MessagingConversation conversation;
        conversation.sid = sid;
        conversation.participants = {"me", "other"};
        MessagingEntry joined;
        joined.status = "joined";
        messaging->addConversation(conversation, joined);
    }
    auto services = std::make_shared<ServicesByHost>(tessel);
    services->add(messaging->host(), messaging);

    auto configuration = std::make_shared<FakeConfiguration>(std::map<std::string, std::string>{
        {config_keys::kChatServiceAddr, messaging->settings().address},
        {config_keys::kDataServiceAddr, tessel->settings().address},
        {config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    std::shared_ptr<plexwire::IClient> transport = makeBridgeClient(executor, configuration);
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    ZMClient::registerNotificationTypes(transport);
    transport->connect();
    auto pump = std::make_unique<FarEndPump>(farEnd, services, executor);
    farEnd.connected();

    auto listener = std::make_shared<RecordingListener>();
    auto push = std::make_shared<FakeNotificationClient>(std::make_shared<CallRecorder>());
    auto client = createMessagingClient(executor, "token-1", "test platform", listener, configuration, push, transport,
                                        std::make_shared<StandInMaker>(executor), nullptr);
    ASSERT_TRUE(client);
    // Each listener call is an event to wait on; the values end with 2.
    for (size_t seen = 1; seen < 64 && syncEvents(*listener).size() < 3; ++seen) {
        if (!listener->waitForCalls(seen, std::chrono::seconds(30))) break;
    }
    EXPECT_THAT(syncEvents(*listener), ElementsAre("sync 0", "sync 1", "sync 2"));
    EXPECT_EQ(client->getChannels()->getUserChannels().size(), 3u);

    client->shutdown();
    client.reset();
    pump.reset();
    transport.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx::testing
