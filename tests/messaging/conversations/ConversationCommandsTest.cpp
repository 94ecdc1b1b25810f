/*
 * Checks what a channel's commands send and what they hand back to the caller, with a scripted
 * transport in place of a service. A test scripts a reply, calls the command and lets run() carry
 * out the queued work, then reads the sent request, the collected answers and the channel's
 * status. An answer line is the caller's label followed by status, code and message, as in "join
 * 200,200,". Beyond the request formats, the tests cover when a callback comes: held until
 * initialisation ends, given without a request, dropped without a client, or delivered after the
 * channel is gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/messaging/conversations/ChannelTest.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = ScriptedTransport::Reply;

// Names the conversation and its document but carries no friendly name or attributes, so an edit
// answered with it gives the channel no new values to show.
const std::string kConversationReply = R"({"sid":"CH1","sync_objects":{"conversation":"CH1.channel"}})";

TEST_F(ChannelTest, EachCommandSendsItsRequestAndAnswersFromTheReply) {
    // One command with its scripted reply and expected outcome. `answer` leaves out the label,
    // which the check adds from `name`; an empty `body` means the request must carry none.
    // `statusBefore` is handed to initialize().
    struct Case {
        std::string name;
        std::function<void(ZMChannel&, ZMResultCallback)> call;
        Reply reply;
        std::string method;
        std::string url;
        std::string body;
        std::string answer;
        int32_t statusBefore;
        int32_t statusAfter;
    };
    const std::string participants = kChannelUrl + "/Participants";
    // Refusals pass on the service's code and message and leave the status alone, so a refused
    // join stays at 2. Leave and destroy pass on the 204 and move 1 to 2. Successful edits are
    // answered "200,200," even when the service replied 202. Attributes travel as a JSON string
    // inside the JSON body, hence the escaped quotes, and empty ones go out as "{}". Of the levels
    // 0, 1 and 7, only 1 is sent as muted.
    const std::vector<Case> cases = {
        {"join", [](ZMChannel& c, ZMResultCallback cb) { c.join(cb); },
         Reply::http(403, R"({"code":50400,"message":"denied","status":403})"), "POST", participants,
         R"({"identity":"a b/c"})", "403,50400,denied", 2, 2},
        {"leave", [](ZMChannel& c, ZMResultCallback cb) { c.leave(cb); }, Reply::http(204, "", "No Content"), "DELETE",
         participants + "/a%20b%2Fc", "", "204,0,No Content", 1, 2},
        {"destroy", [](ZMChannel& c, ZMResultCallback cb) { c.destroy(cb); }, Reply::http(204, "", "No Content"),
         "DELETE", kChannelUrl, "", "204,0,No Content", 1, 2},
        {"empty attributes", [](ZMChannel& c, ZMResultCallback cb) { c.setAttributes("", cb); },
         Reply::http(200, kConversationReply), "POST", kChannelUrl, R"({"attributes":"{}"})", "200,200,", 0, 0},
        {"attributes", [](ZMChannel& c, ZMResultCallback cb) { c.setAttributes(R"({"a":[1]})", cb); },
         Reply::http(200, kConversationReply), "POST", kChannelUrl, R"({"attributes":"{\"a\":[1]}"})", "200,200,", 0,
         0},
        {"friendly name", [](ZMChannel& c, ZMResultCallback cb) { c.setFriendlyName("Team", cb); },
         Reply::http(200, kConversationReply), "POST", kChannelUrl, R"({"friendly_name":"Team"})", "200,200,", 0, 0},
        {"unique name", [](ZMChannel& c, ZMResultCallback cb) { c.setUniqueName("team", cb); },
         Reply::http(200, kConversationReply), "POST", kChannelUrl, R"({"unique_name":"team"})", "200,200,", 0, 0},
        {"edit already applied", [](ZMChannel& c, ZMResultCallback cb) { c.setFriendlyName("Team", cb); },
         Reply::http(202, R"({"resource_url":"https://messaging.example.com/v1/Conversations/CH1"})"), "POST",
         kChannelUrl, R"({"friendly_name":"Team"})", "200,200,", 0, 0},
        {"edit refused", [](ZMChannel& c, ZMResultCallback cb) { c.setFriendlyName("Team", cb); },
         Reply::http(403, R"({"code":50107,"message":"not allowed","status":403})"), "POST", kChannelUrl,
         R"({"friendly_name":"Team"})", "403,50107,not allowed", 0, 0},
        {"muted", [](ZMChannel& c, ZMResultCallback cb) { c.setNotificationLevel(1, cb); },
         Reply::http(200, kConversationReply), "POST", kUserChannelUrl, R"({"notification_level":"muted"})", "200,200,",
         0, 0},
        {"default", [](ZMChannel& c, ZMResultCallback cb) { c.setNotificationLevel(0, cb); },
         Reply::http(200, kConversationReply), "POST", kUserChannelUrl, R"({"notification_level":"default"})",
         "200,200,", 0, 0},
        {"another level", [](ZMChannel& c, ZMResultCallback cb) { c.setNotificationLevel(7, cb); },
         Reply::http(202, R"({"resource_url":"https://messaging.example.com/v1/Users/me/Conversations/CH1"})"), "POST",
         kUserChannelUrl, R"({"notification_level":"default"})", "200,200,", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These locals hide the fixture's members of the same names, so each row starts with an
        // empty request log and a new channel; otherwise the count of one sent request would fail
        // from the second row on.
        auto transport = std::make_shared<ScriptedTransport>(executor);
        auto client = std::make_shared<RecordingClient>(executor, std::make_shared<ScriptedPlexwire>(transport));
        // The space and the slash show where encoding happens: the leave URL must carry a%20b%2Fc,
        // since a bare slash would split the path segment, while the join body keeps the identity
        // as it is.
        client->identity = "a b/c";
        auto channel = std::make_shared<ZMChannel>(factory, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl), typing,
                                                   requester, channels, results);
        channel->initialize(c.statusBefore, false);
        transport->script(c.reply);
        Answers answers;
        c.call(*channel, answers.result(c.name));
        run();
        ASSERT_EQ(transport->sentCount(), 1u);
        const auto sent = transport->sent().front();
        EXPECT_EQ(httpMethodName(sent.method), c.method);
        EXPECT_EQ(sent.url, c.url);
        EXPECT_EQ(sent.body, c.body);
        EXPECT_THAT(answers.list, ElementsAre(c.name + " " + c.answer));
        EXPECT_EQ(channel->getStatus(), c.statusAfter);
        // Names and attributes change only when the document says so.
        EXPECT_EQ(channel->getFriendlyName(), "");
        EXPECT_EQ(channel->getAttributes(), "{}");
    }
}

TEST_F(ChannelTest, AJoinThatSucceedsBeforeInitialisationIsAnsweredWhenItEnds) {
    transport->script(Reply::http(201, R"({"sid":"MB1"})"));
    channel->setSid("CH1");
    channel->join(answers.result("join"));
    run();
    // The status changes as soon as the reply is handled, although the channel is not initialised
    // and the caller has heard nothing yet.
    EXPECT_EQ(channel->getStatus(), 1);
    EXPECT_EQ(channel->getChannelState(), StateChannelNotInitialized);
    EXPECT_THAT(answers.list, IsEmpty());
    channel->initialize(1, false);
    // Binding the document is not enough to release the held answer; the members and messages
    // collections must reach their initialised states too.
    bindDocument();
    EXPECT_THAT(answers.list, IsEmpty());
    moveCollections(StateMembersInitialized, StateMessagesInitialized);
    // The caller gets 200, not the 201 of the reply that was held back.
    EXPECT_THAT(answers.list, ElementsAre("join 200,200,"));
}

TEST_F(ChannelTest, SetTypeAnswersAtOnceWithoutARequest) {
    channel->setType(0, answers.result("type"));
    // The callback is not called from inside setType() but goes through the executor, so a caller
    // is not re-entered during its own call.
    EXPECT_THAT(answers.list, IsEmpty());
    run();
    EXPECT_THAT(answers.list, ElementsAre("type 200,200,"));
    EXPECT_EQ(channel->getType(), 0);
    EXPECT_EQ(transport->sentCount(), 0u);
}

TEST_F(ChannelTest, WithoutAClientNothingIsSentAndNobodyAnswered) {
    // Once this reference is dropped the commands find no client, and they discard the callback
    // without an error. Callers cannot count on an answer in that state.
    client.reset();
    channel->join(answers.result("join"));
    channel->leave(answers.result("leave"));
    channel->setNotificationLevel(1, answers.result("level"));
    run();
    EXPECT_EQ(transport->sentCount(), 0u);
    EXPECT_THAT(answers.list, IsEmpty());
}

TEST_F(ChannelTest, AReplyForAConversationAlreadyGoneStillAnswersItsCaller) {
    // Leaves the request open so that the test can complete it by its index, 0, once the channel
    // is gone.
    transport->script(Reply::never());
    channel->leave(answers.result("leave"));
    // Drops the fixture's channel before the reply arrives, so delivering the answer must not
    // depend on the fixture keeping it alive.
    channel.reset();
    ASSERT_TRUE(transport->complete(0, Reply::http(204, "", "No Content")));
    run();
    EXPECT_THAT(answers.list, ElementsAre("leave 204,0,No Content"));
}

}  // namespace
}  // namespace qrx::testing
