/*
 * Drives ZSClient over a bridge transport whose remote side is a FarEnd object, so the test can
 * read and answer the frames the client writes. The first test plays the service by hand; the
 * second leaves that to a FarEndPump in front of a simulated TesselService. The third uses no
 * client and checks that pump and library read each other's frames, which the second relies on.
 * Both client tests register interest before connect() and tear down from client to transport to
 * executor.
 */
#include <gmock/gmock.h>

#include <memory>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/constants.h"
#include "sync/core/ZSClient.h"
#include "sync/core/ZSOpenOptions.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"
#include "tests/support/plexwire/makeBridgeClient.h"
#include "tests/sync/core/TestEntities.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNPayloadHelper.h"
#include "transport/plexwire/Parser.h"
#include "transport/plexwire/Writer.h"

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

// The comma expression makes this call while namespace-scope objects are initialised, so it has
// run before the first test starts; the constant only gives the call a place to happen.
const bool kEnvironment = (testing::addTransportJvmEnvironment(), true);

// The correlation identifier of the subscription request inside a frame.
int64_t correlationIdOf(const std::vector<char>& frame) {
    // Compiled once and reused by later calls. A frame holding "correlation_id":17 yields 17; the
    // digits must follow the colon directly, so a space there would not match.
    static const std::regex kCorrelation("\"correlation_id\":([0-9]+)");
    const std::string text(frame.begin(), frame.end());
    std::smatch match;
    // -1 stands for a frame without the field; the caller's check for a value above 0 turns it
    // into a test failure.
    if (!std::regex_search(text, match, kCorrelation)) return -1;
    return std::stoll(match[1].str());
}

TEST(ZSClientBridgeTest, OpensSubscribesAndReceivesAPushedEvent) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto executor = std::make_shared<testing::RecordingExecutor>(4);
    auto configuration = std::make_shared<testing::FakeConfiguration>(std::map<std::string, std::string>{
        {config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    std::shared_ptr<plexwire::IClient> transport = testing::makeBridgeClient(executor, configuration);
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    // Interest goes in before connect(), so the three collection types and the event type are
    // already registered when the far end is asked below.
    ZSClient::registerInterest(transport);
    transport->connect();
    EXPECT_THAT(farEnd.registrations(),
                ElementsAre("com.zelkor.qrx.vdx.document", "com.zelkor.qrx.vdx.list", "com.zelkor.qrx.vdx.map",
                            "zelkor.tessel.event"));

    auto backend = std::make_shared<testing::TestBackend>();
    auto client = ZSClient::create(executor, transport, configuration,
                                   std::make_shared<testing::TestEntityFactory>(backend));
    ASSERT_TRUE(client);
    // The connection is reported once the client exists, so the client lives through its coming
    // up.
    farEnd.connected();

    auto observer = std::make_shared<ListObserver>();
    ZSOpenOptions options;
    options.setMode(IZSOpenOptions::Create).setUniqueName("items");
    testing::ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> opened(
        client->openList(observer, options, std::nullopt));
    auto list = std::dynamic_pointer_cast<TestList>(opened.wait()->value);
    ASSERT_TRUE(list);

    // Opening the list also subscribes it, so the next request at the far end is the subscription
    // naming the list's sid.
    auto request = farEnd.nextRequest();
    ASSERT_TRUE(request);
    const std::string frame(request->frame.begin(), request->frame.end());
    EXPECT_NE(frame.find("/v4/Subscriptions"), std::string::npos);
    EXPECT_NE(frame.find("\"object_sid\":\"" + list->getSid() + "\""), std::string::npos);
    // The confirmation has to quote the identifier of this very request, so it is read from the
    // frame and passed to subscriptionMessage below.
    const int64_t correlationId = correlationIdOf(request->frame);
    ASSERT_GT(correlationId, 0);
    // The HTTP reply answers the request itself; the confirmation is a separate message, and the
    // test waits for Established after both.
    farEnd.reply(request->requestId, 200, FakeTesselService::subscriptionReply(10000, 100, 3600));
    farEnd.targetedMessage(tessel::kEventNotificationType,
                           FakeTesselService::subscriptionMessage("subscription_established", correlationId,
                                                                  {list->getSid()}, R"("replay_status":"completed")"));
    ASSERT_TRUE(list->waitForState(State::Established));

    // The event names the list by its sid. Its id 4 then becomes the list's last event id.
    farEnd.targetedMessage(tessel::kListNotificationType,
                           R"({"event_type":"list_item_added","event":{"list_sid":")" + list->getSid() +
                               R"(","id":4,"item_index":0}})");
    ASSERT_TRUE(list->waitForEvents(1));
    EXPECT_EQ(list->events()[0].type, "list_item_added");
    EXPECT_EQ(list->events()[0].event.at("item_index"), 0);
    // Confirmed: even a message of the collection types may move the position.
    EXPECT_TRUE(list->events()[0].recordEventId);
    EXPECT_EQ(list->getLastEventId(), 4);

    // Teardown goes from client to transport to executor, whose workers stop while the test still
    // holds a reference to it.
    client->shutdown(0);
    client.reset();
    transport.reset();
    executor->stop();
}

TEST(ZSClientBridgeTest, TheSimulatedServiceAtTheFarEndServesASubscribedDocument) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto executor = std::make_shared<testing::RecordingExecutor>(4);
    auto configuration = std::make_shared<testing::FakeConfiguration>(std::map<std::string, std::string>{
        {config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    std::shared_ptr<plexwire::IClient> transport = testing::makeBridgeClient(executor, configuration);
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    ZSClient::registerInterest(transport);
    transport->connect();

    auto tessel = std::make_shared<testing::TesselService>();
    // One sid goes into both fakes: the simulated service holds the document's data and events,
    // while the backend resolves the name "doc" to that sid when the client opens it.
    const std::string sid =
        tessel->seed({testing::TesselKind::Document, "", std::string("doc"), nlohmann::json{{"v", 0}}, {}, {}});
    auto backend = std::make_shared<testing::TestBackend>();
    backend->addObject("doc", sid);
    auto client = ZSClient::create(executor, transport, configuration,
                                   std::make_shared<testing::TestEntityFactory>(backend));
    ASSERT_TRUE(client);
    // In place before connected(), so that the first subscription request finds the pump ready to
    // carry it to the simulated service.
    auto pump = std::make_unique<testing::FarEndPump>(farEnd, tessel, executor);
    farEnd.connected();

    auto observer = std::make_shared<testing::DocumentObserver>();
    ZSOpenOptions options;
    options.setMode(IZSOpenOptions::Open).setUniqueName("doc");
    testing::ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> opened(
        client->openDocument(observer, options, std::nullopt));
    auto document = std::dynamic_pointer_cast<testing::TestDocument>(opened.wait()->value);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->waitForState(State::Established));

    // The first change after seeding gets event id 1, which getLastEventId() confirms once the
    // update has arrived.
    tessel->secondWriter().setData(sid, nlohmann::json{{"v", 1}});
    ASSERT_TRUE(document->waitForEvents(1));
    EXPECT_EQ(document->events()[0].type, "document_updated");
    EXPECT_EQ(document->events()[0].event.at("document_data"), nlohmann::json({{"v", 1}}));
    EXPECT_EQ(document->getLastEventId(), 1);

    // Down and up at the far end: the change in between is replayed.
    tessel->setTransportUp(false);
    tessel->secondWriter().setData(sid, nlohmann::json{{"v", 2}});
    tessel->setTransportUp(true);
    ASSERT_TRUE(document->waitForEvents(2));
    EXPECT_EQ(document->events()[1].event.at("id"), 2);

    client->shutdown(0);
    client.reset();
    // The pump was given the far end and the executor, so it goes before the transport is released
    // and the workers stop.
    pump.reset();
    transport.reset();
    executor->stop();
}

TEST(ZSClientBridgeTest, ThePumpReadsTheLibrarysFramesAndWritesRepliesTheLibraryReads) {
    // The query starts with Order and holds an escaped space, so the URL check shows both the
    // reordering and that %20 survives unchanged.
    const auto request = makeHttpRequest(ZUri("https://tessel.example.com/v3/Lists/ES1/Items?Order=desc&From=a%20b"),
                                         ZNHttpMethod::POST,
                                         {{"Zelkor-Request-Id", "RQ0123456789abcdef0123456789abcdef"},
                                          {"Content-Type", "application/json; charset=utf-8"}},
                                         std::nullopt, makeStringPayload(R"({"data":1})"));
    const auto frame = plexwire::writeFrame("vorta_relays", "RQ1", request);
    const auto read = testing::FarEndPump::requestOf(*frame);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->method, "POST");
    // The writer orders the parameters by name.
    EXPECT_EQ(read->url, "https://tessel.example.com/v3/Lists/ES1/Items?From=a%20b&Order=desc");
    EXPECT_EQ(read->headers, request->headers());
    EXPECT_EQ(read->body, R"({"data":1})");

    const testing::TesselReply reply{201, {{"Location", "https://tessel.example.com/v3/Lists/ES1/Items/3"}},
                                     R"({"index":3})"};
    const auto bytes = testing::FarEndPump::replyFrame("RQ1", reply);
    const auto parsed = plexwire::parseFrame(std::make_shared<const std::vector<char>>(bytes));
    EXPECT_EQ(parsed->id, "RQ1");
    // Two statuses travel in one frame: 200 belongs to the frame itself, 201 to the HTTP response
    // inside it.
    EXPECT_EQ(parsed->status, 200);
    ASSERT_TRUE(parsed->response);
    EXPECT_EQ(parsed->response->statusCode, 201);
    EXPECT_EQ(parsed->response->headers.find("Location")->second, "https://tessel.example.com/v3/Lists/ES1/Items/3");
    const auto* response = dynamic_cast<const ZNHttpResponse*>(parsed->response.get());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(std::string(response->payload->data(), response->payload->size()), R"({"index":3})");
}

}  // namespace
}  // namespace qrx
