// A command sent through the real transport: the adapter and the Java bridge
// frame it, the Java wrapper stand-in receives it and answers with a reply frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/ClientConfigurationCommand.h"
#include "commands/MessageInfo.h"
#include "commands/SendMessageCommand.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/makeBridgeClient.h"

namespace qrx {
namespace {

using qrx::testing::FarEnd;
using qrx::testing::ResultWaiter;
using MessageResult = ZOperationResult<std::shared_ptr<MessageInfo>>;

// The comma expression calls the function for its effect and then yields true. It sits in a
// global's initialiser so that the environment is in place before a test body makes a bridge
// client.
const bool kEnvironment = (qrx::testing::addTransportJvmEnvironment(), true);

TEST(CommandOverBridge, SendMessageTravelsAsAFrameAndItsReplyCompletesIt) {
    auto executor = std::make_shared<qrx::testing::RecordingExecutor>(4);
    std::shared_ptr<plexwire::IClient> client = qrx::testing::makeBridgeClient(executor);
    ASSERT_TRUE(client);
    // last() takes no client, so it is called right after the client is made, before another could
    // take its place.
    FarEnd farEnd = FarEnd::last();

    const ZUri messages("https://aim.zelkor.com/v1/Conversations/CH1/Messages");
    // The options left empty must add nothing to the body, which is why the frame below carries
    // just {"body":"hello"}.
    SendMessageCommand<MessageInfo> command(executor, messages, std::chrono::milliseconds(90000), "hello", {}, {}, {},
                                            {}, {});
    ResultWaiter<MessageResult> waiter(command.execute(client));

    auto sent = farEnd.nextRequest();
    ASSERT_TRUE(sent);
    // The frame is raw bytes; a string made from both iterators keeps any zero bytes, where
    // building from a C string would stop at the first.
    const std::string frame(sent->frame.begin(), sent->frame.end());
    // rfind with position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(frame.rfind("PLEXWIRE V3.0 ", 0), 0u);
    EXPECT_NE(frame.find("/v1/Conversations/CH1/Messages"), std::string::npos);
    EXPECT_NE(frame.find("X-Zelkor-Mutation-Id"), std::string::npos);
    EXPECT_NE(frame.find(R"({"body":"hello"})"), std::string::npos);

    // A reply names the request id that came with the sent frame, which ties it to the waiting
    // command.
    farEnd.reply(sent->requestId, 201, R"({"index":42})");
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful()) << result->message;
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->index, 42);

    // The client is let go while its executor still runs; stopping comes last.
    client.reset();
    executor->stop();
}

TEST(CommandOverBridge, TheConfigurationGetCarriesNoHeadersAndItsReplyBuildsTheRecord) {
    auto executor = std::make_shared<qrx::testing::RecordingExecutor>(4);
    std::shared_ptr<plexwire::IClient> client = qrx::testing::makeBridgeClient(executor);
    ASSERT_TRUE(client);
    FarEnd farEnd = FarEnd::last();

    ClientConfigurationCommand command(executor, ZUri("https://aim.zelkor.com/"), std::chrono::milliseconds(90000));
    ResultWaiter<ClientConfigurationCommand::Result> waiter(command.execute(client));

    auto sent = farEnd.nextRequest();
    ASSERT_TRUE(sent);
    const std::string frame(sent->frame.begin(), sent->frame.end());
    EXPECT_EQ(frame.rfind("PLEXWIRE V3.0 ", 0), 0u);
    // Host and path are searched with their quotes, so they must stand as two separate strings,
    // not as one address. The closing slash of the service address must not show up as a doubled
    // slash in the path.
    EXPECT_NE(frame.find("\"aim.zelkor.com\""), std::string::npos) << frame;
    EXPECT_NE(frame.find("\"/Client/v2/Configuration\""), std::string::npos) << frame;
    EXPECT_NE(frame.find("\"GET\""), std::string::npos) << frame;
    // The word must be absent from the whole frame: a request without headers leaves the field out
    // instead of sending an empty one.
    EXPECT_EQ(frame.find("headers"), std::string::npos) << frame;

    // The reply has to be a complete configuration, as a missing key makes the record fail to
    // build.
    farEnd.reply(sent->requestId, 200, R"({"identity": "alice", "url": "https://aim.zelkor.com/Client/v2/Configuration",
      "options": {"consumption_report_interval": "PT10S", "user_infos_to_subscribe": 100,
        "reachability_enabled": true, "http_cache_interval": "PT5S", "my_conversations_page_size": 50,
        "media_attachments_count_limit": 10, "media_attachment_size_limit_in_mb": 150,
        "media_attachments_total_size_limit_in_mb": 500, "email_bodies_allowed_mime_types": [],
        "email_histories_allowed_mime_types": []},
      "sync_objects": {"my_conversations": "alice.conversations", "my_user_info": "alice.info"},
      "links": {"my_conversations": "https://aim.zelkor.com/v1/Me", "conversations": "https://aim.zelkor.com/v1/C",
        "current_user": "https://aim.zelkor.com/v1/U", "users": "https://aim.zelkor.com/v1/Users",
        "messages_receipts": "https://aim.zelkor.com/v1/R", "typing": "https://aim.zelkor.com/v1/Typing",
        "media_service": "https://mcs.zelkor.com/v1", "media_set_service": "https://mcs.zelkor.com/v1/Set"}})");
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful()) << result->message;
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->identity, "alice");
    EXPECT_EQ(result->value->typingLink.toString(), "https://aim.zelkor.com/v1/Typing");

    client.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx
