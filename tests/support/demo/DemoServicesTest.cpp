/*
 * Drives DemoServices in one process and checks how bob reacts to what the demo user sends and
 * reads. Requests go through handle, which flushes the services before it returns, so a test can
 * look at the collected typing messages straight away. Delayed work is not run by a clock: it
 * gathers in scheduled until a test calls runScheduled. Failures the services report are gathered
 * too and make the test fail when the fixture is destroyed.
 */
#include "tests/support/demo/DemoServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/messaging/messagingWire.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using namespace messaging_wire;

// Each with a mutation id of its own: a repeated one is answered as a repeat.
TesselRequest post(const std::string& url, const json& body) {
    // Static, so the count runs on through all tests of the process and no two requests share an
    // id.
    static int made = 0;
    char mutationId[37];
    // The fixed part has 24 characters and the padded number 12, which gives the 36 of a UUID and
    // one more for the terminator. The first id ends in 000000000001.
    std::snprintf(mutationId, sizeof mutationId, "0f8fad5b-d9cb-469f-a165-%012d", ++made);
    return jsonCommand(url, body, mutationId);
}

// The scenario as the demo's client meets it, with the services' timers run by hand.
class DemoServicesTest : public ::testing::Test {
protected:
    DemoServicesTest() {
        services.setFailureHandler([this](const std::string& failure) { failures.push_back(failure); });
        services.setSink([this](const TesselMessage& message) {
            if (message.type == kTypingMessageType) typing.push_back(json::parse(message.payload));
        });
    }

    // The streamed front() is evaluated only when the expectation fails, so it is never called on
    // an empty vector.
    ~DemoServicesTest() override { EXPECT_TRUE(failures.empty()) << failures.front(); }

    TesselAnswer handle(const TesselRequest& request) {
        TesselAnswer answer = services.handle(request);
        services.flush();
        return answer;
    }

    TesselAnswer send(const std::string& text) {
        return handle(post(services.messaging().conversationUrl(sid) + "/Messages", json{{"body", text}}));
    }

    TesselAnswer reportRead(int64_t index) {
        return handle(post(services.messaging().userConversationUrl(sid), json{{"last_read_message_index", index}}));
    }

    // Runs what is due now, whatever its delay. The list is moved out first because work may
    // schedule more: that lands in the emptied member and waits for the next call, instead of
    // growing the vector being walked.
    void runScheduled() {
        auto due = std::move(scheduled);
        scheduled.clear();
        for (auto& [delay, work] : due) work();
    }

    std::vector<json> messages() {
        std::vector<json> all;
        const auto list = services.tessel().object(services.messaging().syncSid(services.messaging().messagesName(sid)));
        if (list) {
            for (const auto& [id, item] : list->items) all.push_back(item.data);
        }
        return all;
    }

    // Empty both when bob is not in the roster and when his entry has no read index yet.
    optional<int64_t> bobsReadIndex() {
        const auto roster = services.tessel().object(services.messaging().syncSid(services.messaging().rosterName(sid)));
        if (!roster) return {};
        for (const auto& [id, item] : roster->items) {
            if (item.data.value("identity", std::string()) == DemoServices::kBob &&
                item.data.contains("lastConsumedMessageIndex")) {
                return item.data.at("lastConsumedMessageIndex").get<int64_t>();
            }
        }
        return {};
    }

    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    // Declared after scheduled, which its timer callback fills, and before sid, which is
    // initialised from it.
    DemoServices services{[this](std::chrono::milliseconds delay, std::function<void()> work) {
        scheduled.emplace_back(delay, std::move(work));
    }};
    const std::string sid = services.conversationSid();
    std::vector<std::string> failures;
    std::vector<json> typing;
};

TEST_F(DemoServicesTest, BobTypesAnswersAndReadsTheDemoUsersMessage) {
    ASSERT_EQ(messages().size(), 3u);
    const TesselAnswer sent = send("Hello from the demo");
    ASSERT_EQ(sent.reply.status, 201) << sent.reply.body;
    // The three messages already there have the indexes 0 to 2, so this one gets 3 and bob's
    // answer will get 4.
    EXPECT_EQ(json::parse(sent.reply.body).at("index"), 3);
    ASSERT_EQ(typing.size(), 1u);
    EXPECT_EQ(typing[0].at("identity"), DemoServices::kBob);
    EXPECT_EQ(typing[0].at("channel_sid"), sid);
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, DemoServices::kTypingTime);

    // Reading before bob answered makes him read nothing.
    ASSERT_EQ(reportRead(3).reply.status, 200);
    EXPECT_FALSE(bobsReadIndex());

    runScheduled();
    const std::vector<json> all = messages();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4].at("author"), DemoServices::kBob);
    EXPECT_EQ(all[4].at("text"), DemoServices::kBobsAnswer);
    EXPECT_FALSE(all[4].at("memberSid").get<std::string>().empty());
    EXPECT_EQ(services.messaging().conversation(sid)->messagesCount, 5);

    ASSERT_EQ(reportRead(4).reply.status, 200);
    // Bob has read up to the demo user's message at 3, not up to his own answer at 4.
    EXPECT_EQ(bobsReadIndex(), optional<int64_t>(3));
    EXPECT_EQ(services.messaging().entry(sid)->unreadMessagesCount, optional<int64_t>(0));
}

TEST_F(DemoServicesTest, AFailedSendOrANotificationLevelLeavesBobStill) {
    // The scripted error serves one send: the same request succeeds further down.
    services.messaging().script(MessagingRouteId::SendMessage, MessagingScripted::error(500, 0, "down"));
    EXPECT_EQ(send("Hello from the demo").reply.status, 500);
    EXPECT_TRUE(typing.empty());
    EXPECT_TRUE(scheduled.empty());

    ASSERT_EQ(send("Hello from the demo").reply.status, 201);
    runScheduled();
    // This goes to the same address as a read report, and only the body tells them apart.
    ASSERT_EQ(handle(post(services.messaging().userConversationUrl(sid), json{{"notification_level", "muted"}}))
                  .reply.status,
              200);
    EXPECT_FALSE(bobsReadIndex());
    // The read report still to come is the one bob waits for.
    ASSERT_EQ(reportRead(4).reply.status, 200);
    // Still 3, because the failed send stored no message and used up no index.
    EXPECT_EQ(bobsReadIndex(), optional<int64_t>(3));
}

}  // namespace
}  // namespace qrx::testing
