// The assembled client over the real transport bridge reaches every
// conversation synchronised: the services' answers and pushes come back as
// frames through the Java wrapper stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "foundation/stateNames.h"
#include "tests/messaging/conversations/ClientOverServices.h"
#include "tests/messaging/conversations/StandInMaker.h"
#include "tests/support/LogCapture.h"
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
    ClientOverServices rig;
    for (const char* sid : {"CH1", "CH2", "CH3"}) {
        MessagingConversation conversation;
        conversation.sid = sid;
        conversation.participants = {"me", "other"};
        MessagingEntry joined;
        joined.status = "joined";
        rig.messaging->addConversation(conversation, joined);
    }
    ASSERT_TRUE(rig.start(std::make_shared<StandInMaker>(rig.executor)));
    // Each listener call is an event to wait on; the values end with 2.
    for (size_t seen = 1; seen < 64 && syncEvents(*rig.listener).size() < 3; ++seen) {
        if (!rig.listener->waitForCalls(seen, std::chrono::seconds(30))) break;
    }
    EXPECT_THAT(syncEvents(*rig.listener), ElementsAre("sync 0", "sync 1", "sync 2"));
    EXPECT_EQ(rig.client->getChannels()->getUserChannels().size(), 3u);

    rig.client->shutdown();
}

}  // namespace
}  // namespace qrx::testing
