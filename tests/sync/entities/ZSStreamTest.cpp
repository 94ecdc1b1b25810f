/*
 * Checks the stream against scripted replies: a test supplies each reply itself and runs the
 * executor by hand, so it decides when requests go out and in what order answers come. open()
 * brings the fixture to an open stream ES1 through the client, then clears the observer and marks
 * the requests, and later checks count from that mark. Events and subscription changes are passed
 * straight to the stream's handlers instead of coming through a subscription. Results, observer
 * calls, requests and log lines are then compared with expected texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/core/ZSCoreDataService.h"
#include "sync/core/ZSRegistry.h"
#include "sync/core/ZSServiceProvider.h"
#include "sync/entities/ZSStream.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/EntityClientTest.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using Reply = FakeTesselService::Reply;
using Expected = FakeTesselService::Expected;
using OpenResult = ZSOperationResult<std::shared_ptr<IZSStream>>;
using PublishResult = IZSStream::PublishResult;
using VoidResult = IZSStream::VoidResult;

const std::string kStreams = kTesselAddr + "/v3/Streams";
const std::string kUrl = kStreams + "/ES1";
const std::string kMessages = kUrl + "/Messages";
constexpr int64_t kJune = 1780272000;  // 2026-06-01T00:00:00Z

// The stream as the service describes it in a create or open reply.
json described(const char* uniqueName = "feed") {
    // A null uniqueName leaves the field out of the reply altogether instead of sending an empty
    // one.
    json reply = {
        {"sid", "ES1"}, {"url", kUrl}, {"links", {{"messages", kMessages}}}, {"date_expires", "2026-06-01T00:00:00Z"}};
    if (uniqueName) reply["unique_name"] = uniqueName;
    return reply;
}

class ZSStreamTest : public EntityClientTest {
protected:
    ~ZSStreamTest() override { stream.reset(); }

    // Opens "feed" through the client.
    void open() {
        // Reply and expected request are queued together: the open by name has to be a GET with
        // the name in the path and no body.
        service->enqueue(Reply::respond(200, described().dump()), Expected{ZNHttpMethod::GET, kStreams + "/feed", {}});
        ResultWaiter<OpenResult> opened(
            client->openStream(observer, openOptions(IZSOpenOptions::Open, "feed"), std::nullopt));
        executor->runPending();
        ASSERT_TRUE(opened.arrived());
        ASSERT_TRUE(opened.wait()->success);
        stream = std::dynamic_pointer_cast<ZSStream>(opened.wait()->value);
        ASSERT_TRUE(stream);
        observer->clear();
        markRequests();
    }

    std::shared_ptr<StreamRecorder> observer = std::make_shared<StreamRecorder>();
    std::shared_ptr<ZSStream> stream;
};

TEST_F(ZSStreamTest, OpenTakesTheServiceState) {
    open();
    EXPECT_EQ(stream->getSid(), "ES1");
    EXPECT_EQ(stream->getUniqueName(), "feed");
    EXPECT_EQ(stream->getDateExpires(), kJune);
    EXPECT_EQ(stream->getLastEventId(), -1);
    EXPECT_EQ(stream->getObjectType(), "stream");
    EXPECT_TRUE(logged("Tessel Stream"));
    EXPECT_TRUE(logged("open (2) action id: 1 id: feed"));
    EXPECT_TRUE(logged("opened sid: ES1 name: feed"));
}

TEST_F(ZSStreamTest, CreateSendsOnlyTheNameAndTheTtl) {
    struct Case {
        const char* uniqueName;
        int ttl;
        const char* body;
        const char* logLine;
    };
    // In the second case the empty name and the ttl of -1 both count as not given, so the body is
    // an empty object. The purpose "chat" is in neither body, only in the log. Both cases share
    // one client, so the action id goes from 1 to 2.
    const std::vector<Case> cases = {
        {"feed", 3600, R"({"ttl":3600,"unique_name":"feed"})", "create action id: 1, name: 'feed"},
        {"", -1, "{}", "create action id: 2, name: '[nullopt]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The reply carries no unique name, so the one checked below has to come from the options
        // of the call.
        service->enqueue(Reply::respond(201, described(nullptr).dump()),
                         Expected{ZNHttpMethod::POST, kStreams, c.body});
        ResultWaiter<OpenResult> created(client->openStream(
            observer, openOptions(IZSOpenOptions::Create, c.uniqueName, "chat", c.ttl), std::nullopt));
        executor->runPending();
        ASSERT_TRUE(created.arrived());
        ASSERT_TRUE(created.wait()->success);
        auto made = std::dynamic_pointer_cast<ZSStream>(created.wait()->value);
        EXPECT_EQ(made->getUniqueName(), c.uniqueName);
        EXPECT_TRUE(logged(std::string("Create: unique name: ") + c.uniqueName + " purpose: chat"));
        EXPECT_TRUE(logged(c.logLine));
    }
}

TEST_F(ZSStreamTest, AFailedOpenOfAnOpenOrCreateIsNotToldToTheObservers) {
    // The replies are used in this order: the 404 answers the GET, which makes the client go on to
    // the POST, and the 201 answers that. The 404 must reach neither the caller nor the observer,
    // who hears only "opened".
    service->enqueue(Reply::respond(404, serviceError(54404, "missing").dump()));
    service->enqueue(Reply::respond(201, described().dump()));
    ResultWaiter<OpenResult> opened(
        client->openStream(observer, openOptions(IZSOpenOptions::OpenOrCreate, "feed"), std::nullopt));
    executor->runPending();
    ASSERT_TRUE(opened.arrived());
    EXPECT_TRUE(opened.wait()->success);
    EXPECT_THAT(requests(),
                ElementsAre("GET " + kStreams + "/feed", "POST " + kStreams + R"( {"unique_name":"feed"})"));
    EXPECT_THAT(observer->calls(), ElementsAre("opened"));
}

TEST_F(ZSStreamTest, AnOwnMessageIsToldBeforeItsCallerAndAgainWhenItsEventArrives) {
    open();
    bool resolvedWhenTold = true;
    // Filled once publishMessage has returned. The hook can read it because the message is told
    // only after answer() has brought the reply.
    optional<ResultWaiter<PublishResult>> published;
    observer->publishedHook = [&](bool own, const tessel::StreamMessage&) {
        if (own) resolvedWhenTold = published->arrived();
    };
    published.emplace(stream->publishMessage({{"text", "hi"}}));
    executor->runPending();
    EXPECT_THAT(requests(), ElementsAre("POST " + kMessages + R"( {"data":{"text":"hi"}})"));
    answer(201, {{"sid", "MS1"}});
    ASSERT_TRUE(published->arrived());
    EXPECT_EQ(published->wait()->value, "MS1");
    EXPECT_FALSE(resolvedWhenTold);
    EXPECT_TRUE(logged("publish succeeded, SID: MS1"));

    // Passes in the event for the same message, MS1. The stream does not filter it out as a
    // duplicate: the observer hears it a second time, now with false.
    stream->onRemoteEvent("stream_message_published",
                          {{"stream_sid", "ES1"}, {"message_sid", "MS1"}, {"message_data", {{"text", "hi"}}}}, true);
    EXPECT_THAT(observer->calls(),
                ElementsAre(R"(published(true,MS1,{"text":"hi"}))", R"(published(false,MS1,{"text":"hi"}))"));
}

TEST_F(ZSStreamTest, APublishThatCannotBeSentFailsAtOnce) {
    struct Case {
        const char* name;
        json message;
        bool open;
        bool executorGone;
        const char* error;
    };
    // "executor gone" has to stay last: it destroys the fixture's client and executor, which
    // open() would need in a case after it.
    const std::vector<Case> cases = {
        {"null message", json(), true, false, "400,54251,Message data may not be null"},
        {"not open", {{"text", "hi"}}, false, false, "0,1400,Cannot publish: the stream is not open"},
        {"executor gone", {{"text", "hi"}}, true, true, "0,1400,Cannot publish: the client's executor is destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ZSStream> target;
        std::shared_ptr<ZSCoreDataService> activities;
        if (c.open) {
            open();
            target = stream;
        } else {
            // This stream is built by hand and never opened. Its weak pointer to the subscriptions
            // is empty, so there are none to reach.
            activities = std::make_shared<ZSCoreDataService>(
                std::make_shared<ZSServiceProvider>(executor, configuration, service), std::make_shared<ZSRegistry>());
            target =
                std::make_shared<ZSStream>(executor, nullptr, activities, std::weak_ptr<IZSSubscriptions>(), observer);
        }
        if (c.executorGone) {
            // The client holds its executor; the stream only weakly.
            client.reset();
            executor.reset();
        }
        markRequests();
        ResultWaiter<PublishResult> published(target->publishMessage(c.message));
        ASSERT_TRUE(published.arrived());
        // A result, not the broken promise of a publish never made.
        const optional<PublishResult> result = published.wait();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(errorText(result->error), c.error);
        EXPECT_EQ(result->value, "");
        // The executor is null in the last case. In the others, running it shows that no request
        // was left waiting.
        if (executor) executor->runPending();
        EXPECT_TRUE(requests().empty());
        EXPECT_TRUE(observer->calls().empty());
    }
}

TEST_F(ZSStreamTest, AFailedPublishIsToldAndReachesItsCaller) {
    open();
    ResultWaiter<PublishResult> published(stream->publishMessage({{"text", "big"}}));
    executor->runPending();
    answer(413, serviceError(54413, "Message too large"));
    ASSERT_TRUE(published.arrived());
    EXPECT_EQ(errorText(published.wait()->error), "413,54413,Message too large");
    // Unlike a publish refused before sending, a failure answered by the service is told to the
    // observer as well as to the caller.
    EXPECT_THAT(observer->calls(), ElementsAre("error(413,54413,Message too large)"));
    EXPECT_TRUE(logged("publish failed with error code 54413: Message too large"));
}

TEST_F(ZSStreamTest, APublishDoesNotWaitForTheQueue) {
    open();
    outcomes.watch(stream->removeStream(), "remove");
    executor->runPending();
    outcomes.watch(stream->publishMessage({{"text", "hi"}}), "publish");
    executor->runPending();
    // Counted from the mark, the DELETE is request 0 and the POST request 1. The POST is answered
    // first, while the remove still waits for its reply.
    EXPECT_THAT(requests(), ElementsAre("DELETE " + kUrl, "POST " + kMessages + R"( {"data":{"text":"hi"}})"));
    // The replies come in the order the service gives them.
    service->complete(mark + 1, ScriptedTransport::Reply::http(201, R"({"sid":"MS1"})"));
    executor->runPending();
    answer(204);
    EXPECT_THAT(outcomes.order(), ElementsAre("publish=MS1", "remove="));
    EXPECT_THAT(observer->calls(), ElementsAre(R"(published(true,MS1,{"text":"hi"}))", "removed(true)"));
}

TEST_F(ZSStreamTest, TwoSetTtlsBehindARemoveAreSentOnce) {
    open();
    outcomes.watch(stream->removeStream(), "remove");
    // Starts the remove before the ttl calls are made, so both find it running and have to wait,
    // and the second replaces the first.
    executor->runPending();
    outcomes.watch(stream->setTtl(60), "first");
    outcomes.watch(stream->setTtl(120), "second");
    // Ends the remove and lets the merged ttl write go out. Even a successful removal does not
    // drop the operation waiting behind it.
    answer(204);
    // A ttl result without an expiry leaves the stream without one.
    answer(200, json::object());
    EXPECT_THAT(requests(), ElementsAre("DELETE " + kUrl, "POST " + kUrl + R"( {"ttl":120})"));
    EXPECT_THAT(outcomes.order(), ElementsAre("remove=", "second=", "first="));
    // open() had set the June date, so nullopt shows that the reply cleared it rather than leaving
    // the old one.
    EXPECT_EQ(stream->getDateExpires(), std::nullopt);
    // The open took id 1 and the remove 2, so 3 shows that the two ttl calls made one action.
    EXPECT_TRUE(logged("update metadata action id: 3 uri: " + kUrl));
    EXPECT_TRUE(logged("metadata updated"));
}

TEST_F(ZSStreamTest, AFailedQueuedOperationIsToldAndReachesItsCallers) {
    open();
    outcomes.watch(stream->removeStream(), "remove");
    executor->runPending();
    answer(403, serviceError(54403, "Forbidden"));
    EXPECT_THAT(outcomes.order(), ElementsAre("remove!403,54403,Forbidden"));
    EXPECT_THAT(observer->calls(), ElementsAre("error(403,54403,Forbidden)"));
    // Request 2 is the remove, the open having been 1.
    EXPECT_TRUE(logged("request 2 error code 54403: Forbidden"));
}

TEST_F(ZSStreamTest, RemovalIsToldOnce) {
    struct Case {
        const char* name;
        bool event;        // "stream_removed" first
        int subscription;  // status of a subscription error first, 0 for none
        bool own;          // then the own remove
        std::vector<std::string> observed;
    };
    // A 404 from the subscription counts as a removal; a 500 does not, and the observer hears
    // nothing of it. Once a removal has been told with false, a later own remove still sends its
    // DELETE and succeeds, but the observer is not called again.
    const std::vector<Case> cases = {
        {"own", false, 0, true, {"removed(true)"}},
        {"event, then own", true, 0, true, {"removed(false)"}},
        {"subscription not found, then own", false, 404, true, {"removed(false)"}},
        {"another subscription error", false, 500, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream.reset();
        open();
        if (c.event) stream->onRemoteEvent("stream_removed", {{"stream_sid", "ES1"}}, true);
        if (c.subscription) stream->onSubscriptionError(ZErrorInfo(c.subscription, 54000, "subscription"));
        if (c.own) {
            ResultWaiter<VoidResult> removed(stream->removeStream());
            executor->runPending();
            answer(204);
            ASSERT_TRUE(removed.arrived());
            EXPECT_TRUE(removed.wait()->success);
        }
        EXPECT_EQ(observer->calls(), c.observed);
    }
}

TEST_F(ZSStreamTest, RemoteEventsReachTheObservers) {
    open();
    stream->onSubscriptionUpdated(ZSSubscriptionState::Streaming);
    // The event has no message_data, which is told as null and not treated as malformed.
    stream->onRemoteEvent("stream_message_published", {{"stream_sid", "ES1"}, {"message_sid", "MS2"}}, true);
    stream->onRemoteEvent("stream_frobbed", {{"stream_sid", "ES1"}}, true);
    // The subscriptions catch what a malformed event raises.
    EXPECT_THROW(stream->onRemoteEvent("stream_message_published", {{"stream_sid", "ES1"}, {"message_sid", 2}}, true),
                 nlohmann::json::type_error);
    // Neither the unknown event nor the malformed one reaches the observer: a number as
    // message_sid raises the type error before anything is told.
    EXPECT_THAT(observer->calls(), ElementsAre("state(2)", "published(false,MS2,null)"));
    // Message events do not advance the id, which fits a stream that asks for no replay.
    EXPECT_EQ(stream->getLastEventId(), -1);
    EXPECT_TRUE(logged("Notification arrived: stream_message_published"));
    EXPECT_TRUE(logged("onRemoteEvent: Event of unknown type arrived: stream_frobbed"));
}

}  // namespace
}  // namespace qrx::testing
