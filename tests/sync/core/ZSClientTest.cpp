/*
 * Tests the open and shutdown paths of ZSClient against in-process fakes. An open resolves its
 * name through TestBackend and gets its entity from TestEntityFactory; the entity then subscribes
 * over TestPlexwire, which hands requests to FakeTesselService, and pushed events come back the
 * same way. The outcome of an open arrives at a ResultWaiter and separately at an observer, and
 * the tests check both. Everything shares the fixture's executor, so the client is shut down and
 * the workers stopped before the members are destroyed.
 */
#include "sync/core/ZSClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/constants.h"
#include "sync/core/ZSOpenOptions.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/TestPlexwire.h"
#include "tests/sync/core/TestEntities.h"

namespace qrx {
namespace {

using testing::DocumentObserver;
using testing::FakeConfiguration;
using testing::FakeTesselService;
using testing::ListObserver;
using testing::LogCapture;
using testing::ResultWaiter;
using testing::ScopedLogger;
using testing::StreamObserver;
using testing::TestBackend;
using testing::TestDocument;
using testing::TestEntityFactory;
using testing::TestList;
using testing::TestPlexwire;
using State = ZSSubscriptionState;
using nlohmann::json;

// Gives data ({"d":1}) and context ({"c":2}) different values, so a test can tell which of the two
// a given kind of entity sent when it was created.
ZSOpenOptions options(int mode, std::string uniqueName) {
    ZSOpenOptions result;
    result.setMode(mode).setUniqueName(std::move(uniqueName)).setPurpose("chat").setTtl(60);
    result.setData(json{{"d", 1}}).setContext(json{{"c", 2}}).setStrategy(3);
    return result;
}

// The member initialisers build the whole setup, each from members declared above it, so their
// order matters: the client comes last because it needs the executor, transport, configuration and
// factory. Destruction runs the other way and leaves the log capture until the end.
class ZSClientTest : public ::testing::Test {
protected:
    // Runs after the client is built but before a test opens something, so subscription requests
    // are confirmed without further work in the tests.
    ZSClientTest() { service->confirmSubscriptions(FakeTesselService::subscriptionReply(10000, 100, 3600)); }
    // The workers stop first: one that still held the executor must not be
    // the one to drop it.
    ~ZSClientTest() override {
        if (client) client->shutdown(0);
        executor->stop();
    }

    // Gets from the public interface to the test entity behind it; the result is null when the
    // object is of another type.
    template <typename Entity, typename Interface>
    static std::shared_ptr<Entity> entityOf(const std::shared_ptr<Interface>& entity) {
        return std::dynamic_pointer_cast<Entity>(entity);
    }
    std::size_t requestsFor(const std::string& sid) const {
        std::size_t count = 0;
        // The sid is searched with its quotes, so "ET7" does not count a body that holds "ET77".
        // Each body adds 0 or 1 however often it names the sid, and cancel requests count as well
        // as subscriptions.
        for (const auto& sent : service->sent()) count += sent.body.find("\"" + sid + "\"") != std::string::npos;
        return count;
    }

    LogCapture capture;
    ScopedLogger logger{0};
    std::shared_ptr<testing::RecordingExecutor> executor = std::make_shared<testing::RecordingExecutor>(4);
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>(
        std::map<std::string, std::string>{{config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    // Interest must be registered before the client is created from this transport. The lambda
    // lets both steps happen inside the member's initialiser, ahead of client.
    std::shared_ptr<TestPlexwire> plexwire = [this] {
        std::shared_ptr<TestPlexwire> attached = TestPlexwire::attach(service);
        ZSClient::registerInterest(attached);
        return attached;
    }();
    std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();
    std::shared_ptr<TestEntityFactory> factory = std::make_shared<TestEntityFactory>(backend);
    std::shared_ptr<IZSClient> client = ZSClient::create(executor, plexwire, configuration, factory);
};

TEST_F(ZSClientTest, CreateWithAGoneExecutorGivesNoClient) {
    // The temporary shared_ptr dies at the end of this statement, so the weak pointer is already
    // expired when create() receives it.
    std::weak_ptr<AbstractExecutor> gone = std::make_shared<testing::RecordingExecutor>(1);
    EXPECT_EQ(ZSClient::create(gone, plexwire, configuration, factory), nullptr);
    capture.sync();
    EXPECT_EQ(capture.linesContaining("Tessel Client.Factory | Executor is destroyed. Returning nullptr.").size(), 1u);
}

TEST_F(ZSClientTest, ARouterIsAttachedOnlyToAPlexwireTransport) {
    EXPECT_EQ(plexwire->observers().size(), 1u);
    client->shutdown(0);
    EXPECT_TRUE(plexwire->observers().empty());
    capture.sync();
    EXPECT_TRUE(capture.contains("Adding plexwire observer for notification router"));
    EXPECT_TRUE(capture.contains("Removing plexwire observer for notification router"));
    capture.clear();

    // The fake service can itself serve as a transport but is not a plexwire one, so a client is
    // still made and no observer line may appear. The capture was cleared above so that earlier
    // lines cannot disturb this check.
    auto plain = ZSClient::create(executor, service, configuration, factory);
    ASSERT_NE(plain, nullptr);
    plain->shutdown(0);
    capture.sync();
    EXPECT_FALSE(capture.contains("plexwire observer"));
}

TEST_F(ZSClientTest, ShutdownRunsOnceAndLaterOpensFailAtOnce) {
    client->shutdown(5000);
    client->shutdown(5000);
    capture.sync();
    EXPECT_EQ(capture.linesContaining("Tessel Client | Shutdown called. Timeout: 5000").size(), 2u);
    EXPECT_TRUE(capture.contains("Shutdown finished."));
    EXPECT_TRUE(capture.contains("Subscriptions | shut down"));

    auto observer = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> opened(
        client->openDocument(observer, options(IZSOpenOptions::Open, "doc"), std::nullopt));
    // arrived() is checked before wait(), as the refusal must be delivered during the openDocument
    // call and not later from a worker.
    ASSERT_TRUE(opened.arrived());
    const auto result = *opened.wait();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.status, 0);
    EXPECT_EQ(result.error.code, 1403);
    EXPECT_EQ(result.error.message, "Client has terminated already");
    EXPECT_TRUE(backend->calls().empty());
    EXPECT_TRUE(observer->errors().empty());
}

// One row of the mode table: the state of the backend before the open, the backend calls expected
// in order, and the outcome as seen by the result and by the observer.
struct ModeCase {
    const char* name;
    int mode;
    const char* uniqueName;
    bool exists;
    int openFailure;    // 0 for none
    int createFailure;  // 0 for none
    std::vector<std::string> calls;
    int status;  // of the failure; -1 on success
    int code;
    // Counted apart from status, since a failed open may leave the observer silent: the forbidden
    // OpenOrCreate row expects 403 in the result and 0 here.
    std::size_t observerErrors;
};

class OpenModeTest : public ZSClientTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpenModeTest, OpensOrCreatesAsTheModeSays) {
    const ModeCase& c = GetParam();
    if (c.exists) backend->addObject("doc", "ET77");
    if (c.openFailure) backend->failNextOpen(c.openFailure);
    if (c.createFailure) backend->failNextCreate(c.createFailure);
    auto observer = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> opened(
        client->openDocument(observer, options(c.mode, c.uniqueName), std::nullopt));
    const auto result = *opened.wait();

    std::vector<std::string> calls;
    for (const auto& call : backend->calls()) calls.push_back(call.kind);
    EXPECT_EQ(calls, c.calls);
    // A negative status marks success, because 0 is a real value: opening without a name fails
    // with status 0 and code 54302.
    if (c.status < 0) {
        ASSERT_TRUE(result.success);
        EXPECT_EQ(result.error.code, 0);
        ASSERT_EQ(observer->opened().size(), 1u);
        EXPECT_EQ(observer->opened()[0], result.value);
        EXPECT_EQ(entityOf<TestDocument>(result.value)->subscribeCalls, 1);
    } else {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error.status, c.status);
        EXPECT_EQ(result.error.code, c.code);
        EXPECT_EQ(result.value, nullptr);
        EXPECT_TRUE(observer->opened().empty());
    }
    EXPECT_EQ(observer->errors().size(), c.observerErrors);
    for (const auto& call : backend->calls()) {
        EXPECT_EQ(call.id, c.uniqueName);
        if (call.kind == "open") {
            // OpenOrCreate asks the backend to keep an open error quiet, since a missing object
            // there leads on to a create. Plain Open leaves reporting on, so its 404 reaches the
            // observer.
            EXPECT_EQ(call.noErrorReport, c.mode == IZSOpenOptions::OpenOrCreate);
            EXPECT_EQ(call.strategy, 3);
        } else {
            EXPECT_EQ(call.purpose, "chat");
            EXPECT_EQ(call.payload, json({{"d", 1}}));
            EXPECT_EQ(call.ttl, 60);
        }
    }
}

// Modes 0, 1 and 2 are OpenOrCreate, Open and Create. With mode 0 a missing "doc" gives open then
// create, while a 403 ends after open. Failed backend calls carry 54000 plus the status as their
// code, so 409 becomes 54409. An empty name stops modes 0 and 1 before a backend call, but Create
// accepts it.
INSTANTIATE_TEST_SUITE_P(
    Modes, OpenModeTest,
    ::testing::Values(
        ModeCase{"OpenOrCreateMissingCreates", 0, "doc", false, 0, 0, {"open", "create"}, -1, 0, 0},
        ModeCase{"OpenOrCreateExistingOpens", 0, "doc", true, 0, 0, {"open"}, -1, 0, 0},
        ModeCase{"OpenOrCreateForbiddenDoesNotCreate", 0, "doc", true, 403, 0, {"open"}, 403, 54403, 0},
        ModeCase{"OpenOrCreateConflictIsTheAnswer", 0, "doc", false, 0, 409, {"open", "create"}, 409, 54409, 1},
        ModeCase{"OpenOrCreateWithoutName", 0, "", false, 0, 0, {}, 0, 54302, 0},
        ModeCase{"OpenMissingReportsToTheObserver", 1, "doc", false, 0, 0, {"open"}, 404, 54404, 1},
        ModeCase{"OpenWithoutName", 1, "", false, 0, 0, {}, 0, 54302, 0},
        ModeCase{"Create", 2, "doc", false, 0, 0, {"create"}, -1, 0, 0},
        ModeCase{"CreateWithoutName", 2, "", false, 0, 0, {"create"}, -1, 0, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(ZSClientTest, StreamsListsAndMapsAreCreatedWithTheContext) {
    auto observer = std::make_shared<StreamObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSStream>>> stream(
        client->openStream(observer, options(IZSOpenOptions::Create, "feed"), std::nullopt));
    ASSERT_TRUE(stream.wait()->success);
    auto listObserver = std::make_shared<ListObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> list(
        client->openList(listObserver, options(IZSOpenOptions::Create, "items"), std::nullopt));
    ASSERT_TRUE(list.wait()->success);
    auto mapObserver = std::make_shared<testing::MapObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSMap>>> map(
        client->openMap(mapObserver, options(IZSOpenOptions::Create, "keys"), std::nullopt));
    ASSERT_TRUE(map.wait()->success);
    const auto calls = backend->calls();
    ASSERT_EQ(calls.size(), 3u);
    // Unlike a document, which sends its data on creation, these three send the context. Streaming
    // the id names the call that failed.
    for (const auto& call : calls) EXPECT_EQ(call.payload, json({{"c", 2}})) << call.id;
}

TEST_F(ZSClientTest, TheSameSidOpenedTwiceIsOneEntityWithOneSubscription) {
    backend->addObject("doc", "ET77");
    auto first = std::make_shared<DocumentObserver>();
    auto second = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> one(
        client->openDocument(first, options(IZSOpenOptions::Open, "doc"), std::nullopt));
    // The second open passes the sid where the first passed the unique name; both lead to ET77.
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> two(
        client->openDocument(second, options(IZSOpenOptions::Open, "ET77"), std::nullopt));
    const auto a = one.wait()->value;
    const auto b = two.wait()->value;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    auto entity = entityOf<TestDocument>(a);
    ASSERT_TRUE(entity->waitForState(State::Established));
    // Subscribing was asked for twice but the second time was ignored, as the log line and the
    // single request below confirm.
    EXPECT_EQ(entity->subscribeCalls, 2);
    // The live document took the duplicate's state.
    EXPECT_EQ(entity->updates, 1);
    EXPECT_EQ(entity->listenerCount(), 2u);
    EXPECT_EQ(first->opened(), std::vector<std::shared_ptr<IZSDocument>>{a});
    EXPECT_EQ(second->opened(), std::vector<std::shared_ptr<IZSDocument>>{a});
    capture.sync();
    EXPECT_TRUE(capture.contains("Subscription for ET77 already exists, ignore"));
    EXPECT_EQ(requestsFor("ET77"), 1u);
    // The discarded duplicate left the entry and the subscription alone.
    EXPECT_EQ(factory->made().size(), 2u);
    // The factory made an entity for each open. The second one handed over its state and was
    // released, which its expired weak reference shows.
    EXPECT_TRUE(factory->made()[1].expired());
}

// The confirmation came before the second observer: the entity is told again,
// with that observer among its listeners, and nothing more is requested.
TEST_F(ZSClientTest, ASubscribedEntityOpenedAgainTellsItsNewObserverItIsEstablished) {
    backend->addObject("doc", "ET77");
    auto first = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> one(
        client->openDocument(first, options(IZSOpenOptions::Open, "doc"), std::nullopt));
    auto entity = entityOf<TestDocument>(one.wait()->value);
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(entity->waitForState(State::Established));
    ASSERT_EQ(entity->states(), (std::vector<State>{State::Pending, State::Established}));
    auto listenersWhenTold = std::make_shared<std::promise<std::size_t>>();
    auto toldOnce = std::make_shared<std::atomic<bool>>(false);
    // A raw pointer, because a shared one captured in the entity's own hook would form a cycle and
    // keep the entity alive.
    TestDocument* const raw = entity.get();
    // The hook is copied for each call: what it remembers is shared.
    entity->onState = [raw, listenersWhenTold, toldOnce](State state) {
        // exchange() lets one call through: a promise throws when its value is set a second time.
        if (state != State::Established || toldOnce->exchange(true)) return;
        listenersWhenTold->set_value(raw->listenerCount());
    };
    auto told = listenersWhenTold->get_future();

    auto second = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> two(
        client->openDocument(second, options(IZSOpenOptions::Open, "doc"), std::nullopt));
    ASSERT_EQ(two.wait()->value, one.wait()->value);
    ASSERT_EQ(told.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(told.get(), 2u);
    EXPECT_EQ(second->opened(), std::vector<std::shared_ptr<IZSDocument>>{one.wait()->value});
    // The repeated Established has no Pending before it, as nothing was sent to the service again.
    EXPECT_EQ(entity->states(), (std::vector<State>{State::Pending, State::Established, State::Established}));
    EXPECT_EQ(requestsFor("ET77"), 1u);
}

TEST_F(ZSClientTest, ASidHeldByAnotherKindIsATypeMismatch) {
    backend->addObject("shared", "ET5");
    auto listObserver = std::make_shared<ListObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> list(
        client->openList(listObserver, options(IZSOpenOptions::Open, "shared"), std::nullopt));
    ASSERT_TRUE(list.wait()->success);
    auto observer = std::make_shared<DocumentObserver>();
    // ET5 is already held as a list when it is asked for as a document, so the open fails within
    // the client, with status 0 and code 1400.
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> document(
        client->openDocument(observer, options(IZSOpenOptions::Open, "shared"), std::nullopt));
    const auto result = *document.wait();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.status, 0);
    EXPECT_EQ(result.error.code, 1400);
    EXPECT_EQ(result.error.message, "Entity type mismatch");
    ASSERT_EQ(observer->errors().size(), 1u);
    EXPECT_EQ(observer->errors()[0].code, 1400);
    EXPECT_TRUE(observer->opened().empty());
    // The failed open must leave the live list alone: it still has the one listener from the first
    // open.
    EXPECT_EQ(entityOf<TestList>(list.wait()->value)->listenerCount(), 1u);
}

TEST_F(ZSClientTest, AGoneObserverDoesNotStopTheOpen) {
    // Expired as soon as the statement ends. The open still succeeds, and the entity is left
    // without listeners.
    std::weak_ptr<IZSDocumentObserver> gone = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> opened(
        client->openDocument(gone, options(IZSOpenOptions::Create, "doc"), std::nullopt));
    const auto result = *opened.wait();
    ASSERT_TRUE(result.success);
    EXPECT_EQ(entityOf<TestDocument>(result.value)->listenerCount(), 0u);
}

TEST_F(ZSClientTest, AnOpenedEntityIsSubscribedReceivesItsEventsAndCancelsWhenItGoes) {
    std::string sid;
    {
        // The observer, the waiter's result and the entity pointer all go at the end of this
        // block; the cancel request checked below depends on no owner being left.
        auto observer = std::make_shared<ListObserver>();
        ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> opened(
            client->openList(observer, options(IZSOpenOptions::Create, "items"), std::nullopt));
        auto entity = entityOf<TestList>(opened.wait()->value);
        ASSERT_NE(entity, nullptr);
        ASSERT_TRUE(entity->waitForState(State::Established));
        sid = entity->getSid();

        service->push(tessel::kEventNotificationType,
                      R"({"event_type":"list_item_added","event":{"list_sid":")" + sid + R"(","id":3}})");
        ASSERT_TRUE(entity->waitForEvents(1));
        EXPECT_EQ(entity->events()[0].type, "list_item_added");
        EXPECT_EQ(entity->getLastEventId(), 3);
    }
    // The last owner has gone: its subscription is cancelled.
    ASSERT_TRUE(service->waitForSent(2));
    EXPECT_NE(service->sent()[1].body.find(R"("action":"cancel")"), std::string::npos);
    EXPECT_EQ(requestsFor(sid), 2u);
}

TEST_F(ZSClientTest, ASecondWritersChangesReachASubscribedDocumentAndAReconnectReplaysWhatWasMissed) {
    // From here the simulated service answers in place of the fixture's canned confirmation, so it
    // knows who is subscribed and can replay events.
    service->setDefaultReply(FakeTesselService::Reply::served());
    const std::string sid = service->tessel().seed(
        {testing::TesselKind::Document, "", std::string("doc"), json{{"v", 0}}, {}, {}});
    backend->addObject("doc", sid);
    auto observer = std::make_shared<DocumentObserver>();
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSDocument>>> opened(
        client->openDocument(observer, options(IZSOpenOptions::Open, "doc"), std::nullopt));
    auto document = entityOf<TestDocument>(opened.wait()->value);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(document->waitForState(State::Established));
    EXPECT_TRUE(service->tessel().subscribed(sid));

    service->tessel().secondWriter().setData(sid, json{{"v", 1}});
    ASSERT_TRUE(document->waitForEvents(1));
    const auto first = document->events()[0];
    EXPECT_EQ(first.type, "document_updated");
    EXPECT_EQ(first.event.at("document_sid"), sid);
    EXPECT_EQ(first.event.at("document_data"), json({{"v", 1}}));
    EXPECT_TRUE(first.recordEventId);
    EXPECT_EQ(document->getLastEventId(), 1);

    // Missed while the transport was down; the subscription made again from
    // the document's last event brings it.
    service->tessel().setTransportUp(false);
    service->tessel().secondWriter().setData(sid, json{{"v", 2}});
    service->tessel().setTransportUp(true);
    ASSERT_TRUE(document->waitForEvents(2));
    EXPECT_EQ(document->events()[1].event.at("id"), 2);
    EXPECT_EQ(document->events()[1].event.at("document_data"), json({{"v", 2}}));
    ASSERT_TRUE(service->waitForSent(2));
    // The document had reached event 1, so the new subscription asks to go on from there and the
    // service answers with event 2.
    EXPECT_EQ(json::parse(service->sent()[1].body).at("requests")[0].at("last_event_id"), 1);
}

}  // namespace
}  // namespace qrx
