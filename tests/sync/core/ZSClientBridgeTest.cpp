#include <gmock/gmock.h>

#include <memory>
#include <regex>
#include <string>

#include "foundation/constants.h"
#include "sync/core/ZSClient.h"
#include "sync/core/ZSOpenOptions.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/sync/core/TestEntities.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

// The sync client on the real transport bridge, with the Java wrapper
// stand-in playing the Tessel service at the far end.
namespace qrx {
namespace {

using testing::FakeTesselService;
using testing::FarEnd;
using testing::ListObserver;
using testing::TestList;
using State = ZSSubscriptionState;
using ::testing::ElementsAre;

const bool kEnvironment = (testing::addTransportJvmEnvironment(), true);

// The correlation identifier of the subscription request inside a frame.
int64_t correlationIdOf(const std::vector<char>& frame) {
    static const std::regex kCorrelation("\"correlation_id\":([0-9]+)");
    const std::string text(frame.begin(), frame.end());
    std::smatch match;
    if (!std::regex_search(text, match, kCorrelation)) return -1;
    return std::stoll(match[1].str());
}

TEST(ZSClientBridgeTest, OpensSubscribesAndReceivesAPushedEvent) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto executor = std::make_shared<testing::RecordingExecutor>(4);
    auto configuration = std::make_shared<testing::FakeConfiguration>(std::map<std::string, std::string>{
        {config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    plexwire::AuthData auth;
    auth.token = "token-1";
    auth.activeGrant = "vorta_relays";
    std::shared_ptr<plexwire::IClient> transport =
        plexwire::createClient(executor, auth, configuration, plexwire::ClientMetadata{});
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    ZSClient::registerInterest(transport);
    transport->connect();
    EXPECT_THAT(farEnd.registrations(),
                ElementsAre("com.zelkor.qrx.vdx.document", "com.zelkor.qrx.vdx.list", "com.zelkor.qrx.vdx.map",
                            "zelkor.tessel.event"));

    auto backend = std::make_shared<testing::TestBackend>();
    auto client = ZSClient::create(executor, transport, configuration,
                                   std::make_shared<testing::TestEntityFactory>(backend));
    ASSERT_TRUE(client);
    farEnd.connected();

    auto observer = std::make_shared<ListObserver>();
    ZSOpenOptions options;
    options.setMode(IZSOpenOptions::Create).setUniqueName("items");
    testing::ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> opened(
        client->openList(observer, options, std::nullopt));
    auto list = std::dynamic_pointer_cast<TestList>(opened.wait()->value);
    ASSERT_TRUE(list);

    auto request = farEnd.nextRequest();
    ASSERT_TRUE(request);
    const std::string frame(request->frame.begin(), request->frame.end());
    EXPECT_NE(frame.find("/v4/Subscriptions"), std::string::npos);
    EXPECT_NE(frame.find("\"object_sid\":\"" + list->getSid() + "\""), std::string::npos);
    const int64_t correlationId = correlationIdOf(request->frame);
    ASSERT_GT(correlationId, 0);
    farEnd.reply(request->requestId, 200, FakeTesselService::subscriptionReply(10000, 100, 3600));
    farEnd.targetedMessage(tessel::kEventNotificationType,
                           FakeTesselService::subscriptionMessage("subscription_established", correlationId,
                                                                  {list->getSid()}, R"("replay_status":"completed")"));
    ASSERT_TRUE(list->waitForState(State::Established));

    farEnd.targetedMessage(tessel::kListNotificationType,
                           R"({"event_type":"list_item_added","event":{"list_sid":")" + list->getSid() +
                               R"(","id":4,"item_index":0}})");
    ASSERT_TRUE(list->waitForEvents(1));
    EXPECT_EQ(list->events()[0].type, "list_item_added");
    EXPECT_EQ(list->events()[0].event.at("item_index"), 0);
    // Confirmed: even a message of the collection types may move the position.
    EXPECT_TRUE(list->events()[0].recordEventId);
    EXPECT_EQ(list->getLastEventId(), 4);

    client->shutdown(0);
    client.reset();
    transport.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx
