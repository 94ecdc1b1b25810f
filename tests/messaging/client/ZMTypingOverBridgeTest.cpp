// The typing request through the real transport: framed by the adapter and the
// Java bridge, answered by the Java wrapper stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/stateNames.h"
#include "messaging/client/ZMTypingIndicator.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/makeBridgeClient.h"

namespace qrx {
namespace {

using qrx::testing::FarEnd;

// Initialising a namespace-scope constant runs the registration before main(), and so before the
// tests start. The comma expression only gives the constant a value.
const bool kEnvironment = (qrx::testing::addTransportJvmEnvironment(), true);

TEST(ZMTypingOverBridge, TheFormTravelsAsAFrameAndTheReplySetsTheTimeout) {
    testing::LogCapture capture;
    testing::ScopedLogger logger{0};
    auto executor = std::make_shared<qrx::testing::RecordingExecutor>(4);
    std::shared_ptr<plexwire::IClient> transport = qrx::testing::makeBridgeClient(executor);
    ASSERT_TRUE(transport);
    // Taken after the client has been made, since it stands for the other end of that client's
    // connection.
    FarEnd farEnd = FarEnd::last();
    auto client = std::make_shared<testing::FakeClientInternal>();
    auto typing = std::make_shared<ZMTypingIndicator>(client, executor, transport,
                                                      ZUri("https://aim.zelkor.com/v1/Indicators/Typing"));

    typing->outgoing("CH 1&2");
    auto sent = farEnd.nextRequest();
    ASSERT_TRUE(sent);
    const std::string frame(sent->frame.begin(), sent->frame.end());
    // The frame names the path of the address, and the form follows further down as its payload.
    EXPECT_NE(frame.find("\"/v1/Indicators/Typing\""), std::string::npos) << frame;
    EXPECT_NE(frame.find("\"POST\""), std::string::npos) << frame;
    EXPECT_NE(frame.find("application/x-www-form-urlencoded; charset=utf-8"), std::string::npos) << frame;
    // The sid "CH 1&2" must arrive encoded, with the line breaks around it showing that nothing
    // else is in the body.
    EXPECT_NE(frame.find("\r\nChannelSid=CH%201%262\r\n"), std::string::npos) << frame;
    // Sending alone starts the deny period, as no reply has been given yet.
    EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingDeny);

    farEnd.reply(sent->requestId, 200, R"({"typing_timeout": 7})");
    // The reply is handled asynchronously, so the test waits for the log line before it reads the
    // timeout; 7 seconds become 7000 ms.
    ASSERT_TRUE(capture.waitFor("setting new outgoing timeout: 7000"));
    EXPECT_EQ(typing->outgoingTimeout(), 7000);

    // The indicator and the transport both use the executor, so they are released before it stops.
    typing.reset();
    transport.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx
