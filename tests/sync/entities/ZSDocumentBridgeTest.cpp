/*
 * Opens a document by its unique name, writes it from this side and then from a second writer, and
 * follows both changes into the observer's log. A pump connects the bridge's far end with the
 * simulated service, so requests and events cross the real transport. Replies and events arrive
 * asynchronously, so the test waits for a result or an observer call before it takes the next
 * step.
 */
#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/constants.h"
#include "sync/core/ZSClient.h"
#include "sync/entities/ZSDocument.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"
#include "tests/support/plexwire/makeBridgeClient.h"
#include "tests/sync/entities/EntityClientTest.h"
#include "tests/sync/entities/EntityRecorders.h"

// A document through the sync client on the real transport bridge, the
// simulated Tessel service behind the Java wrapper stand-in's far end.
namespace qrx::testing {
namespace {

using nlohmann::json;

// The comma expression makes the call during static initialisation, before the tests run, and then
// yields true to have a value for the constant.
const bool kEnvironment = (addTransportJvmEnvironment(), true);

TEST(ZSDocumentBridgeTest, ADocumentWrittenHereAndChangedByTheSecondWriterTellsItsObserver) {
    LogCapture capture;
    ScopedLogger logger(0);
    auto executor = std::make_shared<RecordingExecutor>(4);
    auto configuration = std::make_shared<FakeConfiguration>(std::map<std::string, std::string>{
        {config_keys::kDataServiceAddr, kTesselAddr},
        {config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    std::shared_ptr<plexwire::IClient> transport = makeBridgeClient(executor, configuration);
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    ZSClient::registerInterest(transport);
    transport->connect();

    auto tessel = std::make_shared<TesselService>();
    const std::string sid = tessel->seed({TesselKind::Document, "", std::string("doc"), json{{"n", 0}}, {}, {}});
    auto client = ZSClient::create(executor, transport, configuration, std::make_shared<ZSEntityFactory>());
    ASSERT_TRUE(client);
    // In place before the far end reports the connection, so that the requests which follow have
    // something to answer them.
    auto pump = std::make_unique<FarEndPump>(farEnd, tessel, executor);
    farEnd.connected();

    auto observer = std::make_shared<DocumentRecorder>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> opened(
        client->openDocument(observer, openOptions(IZSOpenOptions::Open, "doc"), std::nullopt));
    ASSERT_TRUE(opened.wait());
    ASSERT_TRUE(opened.wait()->success);
    std::shared_ptr<IZSDocument> document = opened.wait()->value;
    // The document was opened by the name "doc", so its sid has to come from the service's reply.
    EXPECT_EQ(document->getSid(), sid);
    EXPECT_EQ(document->getData(), json({{"n", 0}}));
    ASSERT_TRUE(observer->waitFor("state(3"));

    ResultWaiter<IZSDocument::DataResult> written(document->setData({{"n", 1}}, nullptr));
    ASSERT_TRUE(written.wait());
    EXPECT_TRUE(written.wait()->success);
    EXPECT_EQ(tessel->object(sid)->data, json({{"n", 1}}));

    tessel->secondWriter().setData(sid, {{"n", 2}});
    // The old value {"n":1} shows that this change was applied on top of the own write.
    ASSERT_TRUE(observer->waitFor(R"(updated(false,{"n":2},{"n":1}))"));
    const auto updates = observer->calls("updated");
    // One entry for each of the two changes: the own write must not be told a second time when its
    // echo arrives as well as its reply.
    ASSERT_EQ(updates.size(), 2u);
    // The own write is told as its own change, or as a remote one when its
    // echo overtook the reply.
    EXPECT_TRUE(updates[0] == R"(updated(true,{"n":1},{"n":0}))" || updates[0] == R"(updated(false,{"n":1},{"n":0}))")
        << updates[0];
    EXPECT_EQ(document->getData(), json({{"n", 2}}));

    // The document goes before its client, the client before the pump and the transport, and the
    // executor is stopped last because the client, the pump and the transport were all given it.
    document.reset();
    client->shutdown(0);
    client.reset();
    pump.reset();
    transport.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx::testing
