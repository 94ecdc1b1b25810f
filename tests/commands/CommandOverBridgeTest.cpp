// A command sent through the real transport: the adapter and the Java bridge
// frame it, the Java wrapper stand-in receives it and answers with a reply frame.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "commands/MessageInfo.h"
#include "commands/SendMessageCommand.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/plexwire/FarEnd.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace qrx {
namespace {

using qrx::testing::FarEnd;
using qrx::testing::ResultWaiter;
using MessageResult = ZOperationResult<std::shared_ptr<MessageInfo>>;

const bool kEnvironment = (qrx::testing::addTransportJvmEnvironment(), true);

TEST(CommandOverBridge, SendMessageTravelsAsAFrameAndItsReplyCompletesIt) {
    auto executor = std::make_shared<qrx::testing::RecordingExecutor>(4);
    plexwire::AuthData auth;
    auth.token = "token-1";
    auth.activeGrant = "vorta_relays";
    std::shared_ptr<plexwire::IClient> client = plexwire::createClient(
        executor, auth, std::make_shared<qrx::testing::FakeConfiguration>(std::map<std::string, std::string>{}),
        plexwire::ClientMetadata{});
    ASSERT_TRUE(client);
    FarEnd farEnd = FarEnd::last();

    const ZUri messages("https://aim.zelkor.com/v1/Conversations/CH1/Messages");
    SendMessageCommand<MessageInfo> command(executor, messages, std::chrono::milliseconds(90000), "hello", {}, {},
                                            {}, {}, {});
    ResultWaiter<MessageResult> waiter(command.execute(client));

    auto sent = farEnd.nextRequest();
    ASSERT_TRUE(sent);
    const std::string frame(sent->frame.begin(), sent->frame.end());
    EXPECT_EQ(frame.rfind("PLEXWIRE V3.0 ", 0), 0u);
    EXPECT_NE(frame.find("/v1/Conversations/CH1/Messages"), std::string::npos);
    EXPECT_NE(frame.find("X-Zelkor-Mutation-Id"), std::string::npos);
    EXPECT_NE(frame.find(R"({"body":"hello"})"), std::string::npos);

    farEnd.reply(sent->requestId, 201, R"({"index":42})");
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful()) << result->message;
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->index, 42);

    client.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx
