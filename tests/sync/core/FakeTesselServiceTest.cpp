/*
 * Tests the fake HTTP transport in two set-ups. The first scripts replies and waits on the
 * returned futures while an executor with workers delivers them. The second lets the service
 * answer from its own state on a manual executor, where a reply arrives when the test runs pending
 * work and the pushes come once it advances the clock. TransportFaultTest sends the same write
 * against one scripted reply after another and compares both what the caller gets and what the
 * state holds afterwards.
 */
#include <gtest/gtest-spi.h>
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/core/ZSCoreDataActivity.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/TestPlexwire.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/plexwire/IObserver.h"

namespace qrx {
namespace {

using testing::FakeTesselService;
using testing::ResultWaiter;
using Reply = FakeTesselService::Reply;

class FakeTesselServiceTest : public ::testing::Test {
protected:
    // Workers may hold the last reference to an activity; stop them here so the
    // executor is never released on one of its own threads.
    void TearDown() override { executor->stop(); }
    // Built the way an activity builds its requests, which gives it the headers the service
    // insists on; the hand-made requests further down lack one or have it wrong.
    std::shared_ptr<ZNHttpRequest> request(const std::string& body = "{}") {
        ZNHttpHeaders headers;
        return ZSCoreDataActivity::createRequest(ZNHttpMethod::PUT, ZUri("https://t.example/v3/Maps/MP1"), body,
                                                 headers);
    }

    // The order of these three members matters: the service is constructed with the executor, and
    // the reference is bound to the service. The reference does not keep the service alive, so it
    // must not be used after service.reset().
    std::shared_ptr<testing::RecordingExecutor> executor = std::make_shared<testing::RecordingExecutor>(2);
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    IZNHttpTransport& transport = *service;
};

TEST_F(FakeTesselServiceTest, AcceptsTheExpectedRequestAndReplies) {
    // The expectation is queued together with its reply and compared with the request that takes
    // this reply.
    service->enqueue(Reply::respond(200, R"({"ok":1})", {{"ETag", "3"}}),
                     FakeTesselService::Expected{ZNHttpMethod::PUT, "https://t.example/v3/Maps/MP1", "{}"});
    auto sent = request();
    auto result = transport.sendRequest(sent).get();
    ASSERT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.value->statusCode, 200);
    EXPECT_EQ(result.value->headers.find("ETag")->second, "3");
    // The text is built from pointer and length, so nothing depends on a terminating zero.
    EXPECT_EQ(std::string(result.value->payload->data(), result.value->payload->size()), R"({"ok":1})");
    ASSERT_EQ(service->sent().size(), 1u);
    EXPECT_EQ(service->sent()[0].body, "{}");
}

TEST_F(FakeTesselServiceTest, ReportsRequestsThatDifferFromTheScript) {
    // EXPECT_NONFATAL_FAILURE wants exactly one failure holding the given text, so a request may
    // differ from its script in one respect: here the URL, below the body. It also catches
    // failures of the calling thread alone, so the comparison has to happen inside sendRequest and
    // not on a worker.
    service->enqueue(Reply::never(),
                     FakeTesselService::Expected{ZNHttpMethod::PUT, "https://t.example/v3/Lists", std::string("{}")});
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(request()), "https://t.example/v3/Lists");
    service->enqueue(Reply::never(), FakeTesselService::Expected{ZNHttpMethod::PUT, "https://t.example/v3/Maps/MP1",
                                                                 std::string("[]")});
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(request()), "[]");
    // Nothing is scripted for this request or the next, so the header checks do not depend on an
    // expectation.
    auto bare = makeHttpRequest(ZUri("https://t.example/x"), ZNHttpMethod::GET,
                                {{"Content-Type", "application/json; charset=utf-8"}}, std::nullopt, nullptr);
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(bare), "has no Zelkor-Request-Id");
    // The request id is well formed here, which leaves the content type as the single fault.
    auto wrongType =
        makeHttpRequest(ZUri("https://t.example/x"), ZNHttpMethod::GET,
                        {{"Zelkor-Request-Id", "RQ0123456789abcdef0123456789abcdef"}, {"Content-Type", "text/plain"}},
                        std::nullopt, nullptr);
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(wrongType), "text/plain");
}

TEST_F(FakeTesselServiceTest, FailsRaisesAndWithdraws) {
    // Replies are used up in the order they were queued. The first gives a result with an error
    // code and the second makes the future itself throw, two outcomes a caller has to handle
    // separately.
    service->enqueue(Reply::fail(ZErrorInfo(0, 6, "lost")));
    service->enqueue(Reply::raising());
    auto failed = transport.sendRequest(request()).get();
    EXPECT_EQ(failed.code, 6);
    EXPECT_THROW(transport.sendRequest(request()).get(), std::runtime_error);
    // The script is empty by now, so this request is held without an answer until completeHeld()
    // is called.
    auto held = transport.sendRequest(request());
    // Cancelling is counted but does not drop the held request: the 204 below still reaches the
    // future, and the second completeHeld() returns false because nothing is held any more.
    held.cancel();
    EXPECT_EQ(service->cancelCount(), 1u);
    ASSERT_TRUE(service->completeHeld(Reply::respond(204)));
    EXPECT_EQ(held.get().value->statusCode, 204);
    EXPECT_FALSE(service->completeHeld(Reply::respond(204)));
}

TEST_F(FakeTesselServiceTest, RepliesThatNeverCameBreakWhenTheServiceGoes) {
    auto held = transport.sendRequest(request());
    // Destroying the service destroys the promise of the held request, which the future reports as
    // a broken promise. The transport reference dangles from here on.
    service.reset();
    EXPECT_THROW(held.get(), std::future_error);
}

// The service answering from its state, on a clock the test moves.
class ServedTesselTest : public ::testing::Test {
protected:
    using Result = IZNHttpTransport::HttpResult;

    // With served() as default, a request without a script is answered from the state instead of
    // being held. The push handler notes the message type and the event type in one string, so a
    // test can check both and their order.
    ServedTesselTest() {
        service->setDefaultReply(Reply::served());
        service->setPushTarget([this](const std::string& type, const std::string& payload) {
            heard.push_back(type + " " + nlohmann::json::parse(payload).at("event_type").get<std::string>());
        });
    }
    // A destructor body runs before the members are destroyed, so the executor stops while the
    // service and the list the push handler writes to still exist.
    ~ServedTesselTest() override { executor->stop(); }

    cancellable_future<Result> send(int16_t method, const std::string& url, const std::string& body = {},
                                    ZNHttpHeaders headers = {}) {
        return transport.sendRequest(ZSCoreDataActivity::createRequest(method, ZUri(url), body, headers));
    }
    // Uses the value without checking it, so it is meant for requests that succeeded; a body that
    // is not JSON throws here.
    static nlohmann::json bodyOf(const std::shared_ptr<ResultWaiter<Result>>& waiter) {
        const std::shared_ptr<ZNHttpResponse> response = waiter->wait()->value;
        return nlohmann::json::parse(std::string(response->payload->data(), response->payload->size()));
    }
    // Asks for events after id 0, so whatever happened to the object before is replayed.
    std::string subscription(const std::string& sid, const std::string& type) const {
        return nlohmann::json{{"action", "establish"},
                              {"correlation_id", 9},
                              {"requests", {{{"last_event_id", 0}, {"object_sid", sid}, {"object_type", type}}}}}
            .dump();
    }

    std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    IZNHttpTransport& transport = *service;
    std::vector<std::string> heard;
};

TEST_F(ServedTesselTest, AServedReplyArrivesOnTheExecutorAndItsPushesFollowIt) {
    // The seeded item counts as an event of the list, which gives the later subscription something
    // to replay.
    const std::string sid = service->tessel().seed({testing::TesselKind::List, "ES1", std::string("items"),
                                                    nlohmann::json(nullptr), {nlohmann::json(1)}, {}});
    auto created = std::make_shared<ResultWaiter<Result>>(
        send(ZNHttpMethod::POST, "https://tessel.example.com/v3/Lists", R"({"unique_name":"other"})"));
    // The manual executor runs nothing by itself, so the reply cannot be there before
    // runPending().
    EXPECT_FALSE(created->arrived());
    executor->runPending();
    ASSERT_TRUE(created->arrived());
    EXPECT_EQ(created->wait()->value->statusCode, 201);
    const std::string location = created->wait()->value->headers.find("Location")->second;
    EXPECT_EQ(location, bodyOf(created).at("url"));

    auto subscribed = std::make_shared<ResultWaiter<Result>>(
        send(ZNHttpMethod::POST, "https://subscriptions.example.com/v4/Subscriptions", subscription(sid, "list")));
    executor->runPending();
    ASSERT_TRUE(subscribed->arrived());
    // Running the pending work delivers the reply but not its pushes, which wait on the clock. A
    // client therefore sees the answer to its subscription before the first event.
    EXPECT_TRUE(heard.empty());
    // The replay of the seeded item, then the confirmation, a little after the reply.
    executor->advance(std::chrono::milliseconds(20));
    EXPECT_THAT(heard, ::testing::ElementsAre("zelkor.tessel.event list_item_added",
                                              "zelkor.tessel.event subscription_established"));
}

// What each reply of the script does to the request and to the state, over the transport.
struct TransportCase {
    const char* name;
    Reply reply;
    std::chrono::milliseconds arrives;  // after the reply is sent; -1: never
    int status;                         // -1: a transport failure
    // Whether the write took effect, whatever the caller was told.
    bool applied;
};

class TransportFaultTest : public ServedTesselTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportFaultTest, TheScriptedReplyReachesTheCaller) {
    const TransportCase& c = GetParam();
    const std::string sid = service->tessel().seed(
        {testing::TesselKind::Document, "ET1", std::nullopt, nlohmann::json(0), {}, {}});
    // Queued before the request goes out, since the request takes the reply that is at the front
    // of the script.
    service->enqueue(c.reply);
    auto sent = std::make_shared<ResultWaiter<Result>>(
        send(ZNHttpMethod::POST, "https://tessel.example.com/v3/Documents/ET1", R"({"data":1})"));
    executor->runPending();
    // This concerns the delayed reply: running the pending work must not deliver it, and advancing
    // by exactly its 300 ms must.
    if (c.arrives.count() > 0) {
        EXPECT_FALSE(sent->arrived());
        executor->advance(c.arrives);
    }
    // Also covers the reply that never comes: its -1 makes the right side false, so an early
    // arrival fails the test.
    ASSERT_EQ(sent->arrived(), c.arrives.count() >= 0);
    if (c.arrives.count() >= 0) {
        const Result result = *sent->wait();
        // A transport failure has no HTTP status; the caller sees the code 6 the script passed in.
        if (c.status < 0) {
            EXPECT_EQ(result.code, 6);
        } else {
            ASSERT_TRUE(result.value);
            EXPECT_EQ(result.value->statusCode, c.status);
        }
    } else {
        // A held request can still be finished by hand. Its reply goes through the executor too,
        // hence the run before the wait.
        EXPECT_TRUE(service->completeHeld(Reply::respond(504)));
        executor->runPending();
        EXPECT_EQ(sent->wait()->value->statusCode, 504);
    }
    // The data is seeded as 0 and the request writes 1, so the final value tells whether the write
    // was applied. For AppliedThen503 it is 1 although the caller saw an error.
    EXPECT_EQ(service->tessel().object(sid)->data, nlohmann::json(c.applied ? 1 : 0));
}

// The status 0 of NeverAnswered is a filler that the test does not compare.
INSTANTIATE_TEST_SUITE_P(
    Replies, TransportFaultTest,
    ::testing::Values(TransportCase{"Served", Reply::served(), std::chrono::milliseconds(0), 200, true},
                      TransportCase{"Delayed", Reply::served().after(std::chrono::milliseconds(300)),
                                    std::chrono::milliseconds(300), 200, true},
                      TransportCase{"AppliedThen503", Reply::appliedThen(503), std::chrono::milliseconds(0), 503, true},
                      TransportCase{"Scripted", Reply::respond(500, "not json"), std::chrono::milliseconds(0), 500,
                                    false},
                      TransportCase{"NeverAnswered", Reply::never(), std::chrono::milliseconds(-1), 0, false},
                      TransportCase{"TransportFailure", Reply::fail(ZErrorInfo(0, 6, "lost")),
                                    std::chrono::milliseconds(0), -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServedTesselTest, ATransportThatIsDownFailsRequestsAndThePersistentOneTellsItsObservers) {
    // Records the two callbacks that mark a change of connection and ignores the rest.
    class Observer : public plexwire::IObserver {
    public:
        void onConnecting() override {}
        void onConnected() override { states.push_back("connected"); }
        void onNotified() override {}
        void onDisconnecting(const std::string&) override {}
        void onDisconnected(const std::string& reason) override { states.push_back("disconnected: " + reason); }
        void onNonFatalError(const std::string&, int) override {}
        void onFatalError(const std::string&, int) override {}
        void onMessageReceived(const std::string&) override {}
        void onTargetedMessageReceived(const std::string&, const std::shared_ptr<IZNPayload>&) override {}
        void onTokenExpired() override {}
        void onTokenAboutToExpire() override {}
        std::vector<std::string> states;
    };
    auto plexwire = testing::TestPlexwire::attach(service);
    auto observer = std::make_shared<Observer>();
    plexwire->addObserver(observer);
    // Switched off before the request is sent, so the request meets a transport that is already
    // down.
    service->tessel().setTransportUp(false);
    auto failed = std::make_shared<ResultWaiter<Result>>(send(ZNHttpMethod::GET, "https://tessel.example.com/v3/Documents/x"));
    executor->runPending();
    EXPECT_EQ(failed->wait()->code, 6);
    service->tessel().setTransportUp(true);
    executor->runPending();
    // The first entry is the connection as it stood before the outage; the other two are the
    // switch down, with its reason, and the switch up.
    EXPECT_THAT(observer->states, ::testing::ElementsAre("connected", "disconnected: Transport is down", "connected"));
}

TEST_F(ServedTesselTest, AMalformedServedRequestFailsTheTest) {
    service->tessel().seed({testing::TesselKind::Document, "ET1", std::nullopt, nlohmann::json(0), {}, {}});
    // The data member alone would be a valid write; the extra "sid" makes the service refuse the
    // whole request.
    EXPECT_NONFATAL_FAILURE(
        send(ZNHttpMethod::POST, "https://tessel.example.com/v3/Documents/ET1", R"({"data":1,"sid":"ET1"})"),
        "unexpected key \"sid\"");
    EXPECT_NONFATAL_FAILURE(send(ZNHttpMethod::GET, "https://tessel.example.com/v3/Documents/ET1", "{}"),
                            "carries a body");
    // Runs whatever the two refused requests may have left queued, so that a write applied late
    // would show in the data.
    executor->runPending();
    EXPECT_EQ(service->tessel().object("ET1")->data, nlohmann::json(0));
}

}  // namespace
}  // namespace qrx
