/*
 * Drives the notification client through its public calls and checks what comes out at its two
 * ends: the signal that hands incoming payloads to listeners, and the HTTP request that registers
 * a channel. Payload tests call handleNotification and compare what a connected slot saw.
 * Registration tests set a push token, subscribe, commit and then let the executor run, since a
 * commit sends its request from there. The remaining tests cover commits that span channels, a
 * channel without a connector, and creating a client on an expired executor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/notification/NotificationFixture.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::notification::testing {
namespace {

class ClientImplTest : public NotificationFixture {
protected:
    struct Received {
        ChannelType channel;
        std::string messageType;
        std::string payload;
    };

    // The slot captures the local vector by reference, so it has to be disconnected before
    // returning. That also means only payloads delivered during the handleNotification call are
    // seen. The bytes are copied by length, so no terminator is needed.
    std::vector<Received> handOver(ChannelType channel, const std::string& payload) {
        std::vector<Received> seen;
        auto connection = client().notificationReceived.connect(
            [&](ChannelType c, const std::string& type, const std::shared_ptr<IZNPayload>& bytes) {
                seen.push_back({c, type, std::string(bytes->data(), bytes->size())});
            });
        client().handleNotification(channel, payload);
        connection.disconnect();
        return seen;
    }
};

// A payload counts as split only when it parses as an object whose zel_message_type is a string.
// That key is then taken out and the rest written anew, which sorts the keys: b before a comes out
// as a before b. Otherwise the type is empty and the text is passed on byte for byte, as the kept
// space after the comma in the numeric case shows.
TEST_F(ClientImplTest, APayloadIsSplitIntoItsMessageTypeAndTheRest) {
    struct Case {
        std::string payload;
        std::string messageType;
        std::string forwarded;
    };
    // Nested past the limit on outside JSON: refused, so forwarded as it came.
    const std::string deep =
        "{\"zel_message_type\":\"t\",\"a\":" + std::string(300, '[') + std::string(300, ']') + "}";
    const std::vector<Case> cases = {
        {"{\"zel_message_type\":\"t\",\"b\":2,\"a\":\"\xc3\xa9\"}", "t", "{\"a\":\"\xc3\xa9\",\"b\":2}"},
        {deep, "", deep},
        {"{\"zel_message_type\":\"t\"}", "t", "{}"},
        {"not json", "", "not json"},
        {"{\"a\":1}", "", "{\"a\":1}"},
        {"{\"zel_message_type\":5, \"a\":1}", "", "{\"zel_message_type\":5, \"a\":1}"},
        {"[1]", "", "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        std::vector<Received> seen = handOver(ChannelType::gcm, c.payload);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].channel, ChannelType::gcm);
        EXPECT_EQ(seen[0].messageType, c.messageType);
        EXPECT_EQ(seen[0].payload, c.forwarded);
    }
}

struct BodyCase {
    ChannelType channel;
    optional<std::string> platform;
    std::string body;
};

class RegistrationBodyTest : public NotificationFixture, public ::testing::WithParamInterface<BodyCase> {};

// The body is compared as text, so key order and spacing count. Subscribing to b before a shows
// that message types are sent sorted, not in call order.
TEST_P(RegistrationBodyTest, IsExactBytes) {
    const BodyCase& c = GetParam();
    configuration_ = std::make_shared<qrx::testing::FakeConfiguration>();
    configuration_->set(config_keys::kRegistrationServiceAddr, qrx::testing::FakeRegistrationService::kBaseUrl);
    // Without a platform the key stays unset, and the expected body carries "--" in its place.
    if (c.platform) configuration_->set("platform", *c.platform);
    client().setNotificationId(c.channel, "T");
    client().subscribe({c.channel}, "b");
    client().subscribe({c.channel}, "a");
    auto done = commit();
    settle();
    ASSERT_TRUE(done->wait()->isSuccessful());
    const auto sent = service_->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, ZNHttpMethod::POST);
    EXPECT_EQ(sent[0].url, std::string(qrx::testing::FakeRegistrationService::kBaseUrl) + "?productId=vorta_relays");
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].timeout, optional<milliseconds>(milliseconds(60000)));
    // Content-Length is the byte count of the expected body, so a change to the body's text moves
    // both together.
    const ZNHttpHeaders headers{{"Content-Length", std::to_string(c.body.size())},
                                {"Content-Type", "application/json"}};
    EXPECT_EQ(sent[0].headers, headers);
    // The transport authenticates the connection; no request carries the token.
    EXPECT_EQ(sent[0].url.find(kToken), std::string::npos);
    EXPECT_EQ(sent[0].body.find(kToken), std::string::npos);
    for (const auto& header : sent[0].headers) EXPECT_EQ(header.second.find(kToken), std::string::npos);
}

// The version field depends on the channel: 4 for apn, 3 for fcm and gcm. Test names come from the
// channel alone, and GoogleTest needs them unique, so a second case for the same channel would
// need another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Channels, RegistrationBodyTest,
    ::testing::Values(
        BodyCase{ChannelType::fcm, std::string("Android"),
                 "{\"channel_type\":\"fcm\",\"data\":{\"registration_id\":\"T\"},\"endpoint_platform\":\"Android\","
                 "\"message_types\":[\"a\",\"b\"],\"version\":3}"},
        BodyCase{ChannelType::apn, std::string("Android"),
                 "{\"channel_type\":\"apn\",\"data\":{\"registration_id\":\"T\"},\"endpoint_platform\":\"Android\","
                 "\"message_types\":[\"a\",\"b\"],\"version\":4}"},
        BodyCase{ChannelType::gcm, std::nullopt,
                 "{\"channel_type\":\"gcm\",\"data\":{\"registration_id\":\"T\"},\"endpoint_platform\":\"--\","
                 "\"message_types\":[\"a\",\"b\"],\"version\":3}"}),
    [](const auto& info) { return std::string(toString(info.param.channel)); });

TEST_F(ClientImplTest, ACommitCombinesEveryChannel) {
    client().setNotificationId(ChannelType::apn, kPushToken);
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm, ChannelType::apn}, "a");
    // Answers are handed out in the order requests arrive. apn's request comes first and takes the
    // delayed 201, due at 2100 ms; fcm's takes the 400 at 2000 ms.
    service().enqueue(Answer::reply(201, "{\"id\":\"A\"}").after(milliseconds(100)));
    service().enqueue(qrx::testing::RegistrationService::badRequest(1, "No"));
    auto done = commit();
    executor_->advance(milliseconds(2000));
    // fcm's 400 decides at once; apn's later success changes nothing.
    ASSERT_TRUE(done->arrived());
    EXPECT_EQ(done->wait()->status, 400);
    settle();
    // Settling lets apn's 201 come in, and the future must still have been delivered just once.
    EXPECT_EQ(done->deliveries(), 1);
}

// The two calls differ: a commit with nothing to send succeeds without the executor being run,
// while a removal ends in an exception and not in an unsuccessful result.
TEST_F(ClientImplTest, AnUnknownChannelIsIgnoredAndItsRemovalFails) {
    client().setNotificationId(ChannelType::unknown, kPushToken);
    client().subscribe({ChannelType::unknown}, "a");
    auto done = commit();
    EXPECT_TRUE(done->wait()->isSuccessful());
    Waiter removal(client().removeRegistrations(ChannelType::unknown, "T"));
    EXPECT_TRUE(removal.error());
    settle();
    EXPECT_EQ(service().receivedCount(), 0u);
    capture_.sync();
    EXPECT_TRUE(capture_.contains("No connector for channel unknown"));
}

TEST_F(ClientImplTest, NoClientIsMadeOnAGoneExecutor) {
    std::weak_ptr<AbstractExecutor> gone;
    {
        // The only owning pointer ends with this scope, so the weak pointer is expired when
        // createClient gets it. The second call, on a live executor with the same other arguments,
        // shows that the executor alone made the first one fail.
        auto executor = std::make_shared<qrx::testing::ManualExecutor>();
        gone = executor;
    }
    EXPECT_EQ(createClient(gone, kToken, "vorta_relays", service_, configuration_), nullptr);
    EXPECT_NE(createClient(executor_, kToken, "vorta_relays", service_, configuration_), nullptr);
    capture_.sync();
    EXPECT_TRUE(capture_.contains("Executor is destroyed. Returning nullptr."));
}

}  // namespace
}  // namespace qrx::notification::testing
