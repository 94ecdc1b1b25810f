#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/data/IZMDeliveryReceipt.h"
#include "messaging/data/ZMHTTPRequester.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMessage.h"
#include "tests/messaging/data/requesterConfig.h"
#include "tests/messaging/messages/MessageFakes.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"

// A message reads its receipts through the real requester and edits itself
// with the real command, against the simulated messaging service.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

MessagingSettings twoPerPage() {
    MessagingSettings settings;
    settings.pageSize = 2;
    return settings;
}

class MessageEndToEndTest : public ::testing::Test {
protected:
    MessageEndToEndTest() {
        fake->addService(messaging->host(), messaging);
        MessagingConversation general;
        general.sid = "CH1";
        general.participants = {"me", "alice"};
        messaging->addConversation(general);
        messagesSid = messaging->syncSid(messaging->messagesName("CH1"));
        fake->tesselService()->secondWriter().addItem(
            messagesSid, {{"sid", "IM1"}, {"text", "hello"}, {"author", "alice"}, {"attributes", R"({"a":1})"}});
        for (const char* sid : {"DY1", "DY2", "DY3"}) {
            messaging->addReceipt("CH1", "IM1", {{"sid", sid}, {"message_sid", "IM1"}, {"status", "read"}});
        }

        client->executor = executor;
        client->transport = plexwire;
        requester = std::make_shared<ZMHTTPRequester>(factory, client, plexwire,
                                                      requesterConfig(*messaging, 5, results));
        message = std::make_shared<ZMessage>(client, requester, results,
                                             ZUri(messaging->conversationUrl("CH1")).withPathSegment("Messages"), 0);
        message->storeSid("IM1");
        message->storeChannel(channel);
    }
    ~MessageEndToEndTest() override {
        requester->shutdown();
        executor->runPending();
    }

    json item() const { return fake->tesselService()->object(messagesSid)->items.at(int64_t{0}).data; }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> fake = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<MessagingService> messaging =
        std::make_shared<MessagingService>(fake->tesselService(), twoPerPage());
    std::shared_ptr<TestPlexwire> plexwire = TestPlexwire::attach(fake);
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<TestObjectsFactory> factory = std::make_shared<TestObjectsFactory>();
    std::shared_ptr<UserEventsClient> client = std::make_shared<UserEventsClient>();
    std::shared_ptr<MessageChannel> channel = std::make_shared<MessageChannel>("CH1");
    std::shared_ptr<ZMHTTPRequester> requester;
    std::shared_ptr<ZMessage> message;
    std::string messagesSid;
};

TEST_F(MessageEndToEndTest, TheReceiptsOfBothPagesArriveAndAnEditChangesTheListItem) {
    std::vector<std::string> receipts;
    int32_t receiptsStatus = 0;
    message->getDeliveryReceipts([&](std::shared_ptr<IZMResult> result, IZMessage::Receipts page) {
        receiptsStatus = result->getStatus();
        for (const auto& one : page) receipts.push_back(one->getSid() + " " + std::to_string(one->getStatus()));
    });
    executor->runPending();
    EXPECT_EQ(receiptsStatus, 200);
    EXPECT_THAT(receipts, ElementsAre("DY1 0", "DY2 0", "DY3 0"));
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Receipts), 2u);

    std::vector<std::string> edits;
    auto edited = [&](std::shared_ptr<IZMResult> result) {
        edits.push_back(std::to_string(result->getStatus()) + "/" + std::to_string(result->getCode()));
    };
    message->setBody("edited", edited);
    executor->runPending();
    message->setAttributes("", edited);
    executor->runPending();
    EXPECT_THAT(edits, ElementsAre("200/200", "200/200"));
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::EditMessage), 2u);
    const json data = item();
    EXPECT_EQ(data.at("text"), "edited");
    EXPECT_EQ(data.at("attributes"), "{}");
    EXPECT_EQ(data.at("lastUpdatedBy"), "me");
    // The message itself hears of the edit only from its list item.
    EXPECT_EQ(message->getBody(), "");
}

}  // namespace
}  // namespace qrx::testing
