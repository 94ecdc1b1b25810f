/*
 * Opens a seeded stream with the sync client and plays own calls, a second writer's changes and a
 * transport drop against the simulated service. Each test calls open() first, acts on the stream,
 * lets the pending work run with settle(), and then checks the requests sent, the callers' results
 * or the calls the observer recorded. open() clears the observer and marks the requests, so the
 * expectations cover only the test's own steps. The URLs in them come from the service's
 * description of the stream, read in the constructor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/entities/ZSStream.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/EntityClientTest.h"

// Streams through the sync client against the simulated Tessel service.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using OpenResult = ZSOperationResult<std::shared_ptr<IZSStream>>;
using PublishResult = IZSStream::PublishResult;

class ZSStreamEndToEndTest : public EntityClientTest {
protected:
    ZSStreamEndToEndTest() : EntityClientTest(true) {
        // The stream is seeded before the test body runs, because open() uses the Open mode and so
        // needs an existing stream named "feed".
        sid = tessel().seed({TesselKind::Stream, "", std::string("feed"), json(), {}, {}});
        const json described = tessel().describe(sid);
        url = described.at("url").get<std::string>();
        messages = described.at("links").at("messages").get<std::string>();
    }
    ~ZSStreamEndToEndTest() override { stream.reset(); }

    // Opens "feed" and waits for its subscription.
    void open() {
        ResultWaiter<OpenResult> opened(
            client->openStream(observer, openOptions(IZSOpenOptions::Open, "feed"), std::nullopt));
        settle();
        ASSERT_TRUE(opened.arrived());
        ASSERT_TRUE(opened.wait()->success);
        stream = std::dynamic_pointer_cast<ZSStream>(opened.wait()->value);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(tessel().subscribed(sid));
        EXPECT_THAT(observer->calls("state(3"), ElementsAre("state(3)"));
        observer->clear();
        markRequests();
    }

    std::shared_ptr<StreamRecorder> observer = std::make_shared<StreamRecorder>();
    std::shared_ptr<ZSStream> stream;
    std::string sid;
    std::string url;
    std::string messages;
};

TEST_F(ZSStreamEndToEndTest, AnOwnMessageIsToldBeforeItsCallerAndItsEchoLater) {
    open();
    // Starts as true so that the EXPECT_FALSE below also fails when the hook is never called with
    // own set.
    bool resolvedWhenTold = true;
    // The hook must be in place before the publish but reads its waiter, so the waiter is an empty
    // optional until publishMessage has returned its future. The message must therefore not be
    // told inside publishMessage itself.
    optional<ResultWaiter<PublishResult>> published;
    observer->publishedHook = [&](bool own, const tessel::StreamMessage&) {
        if (own) resolvedWhenTold = published->arrived();
    };
    published.emplace(stream->publishMessage({{"text", "hi"}}));
    settle();
    ASSERT_TRUE(published->arrived());
    ASSERT_TRUE(published->wait()->success);
    const std::string messageSid = published->wait()->value;
    EXPECT_FALSE(resolvedWhenTold);
    EXPECT_THAT(requests(), ElementsAre("POST " + messages + R"( {"data":{"text":"hi"}})"));
    // Both calls carry the same sid and data; only the flag tells the caller's own publish (true)
    // from the event the service sends back (false).
    EXPECT_THAT(observer->calls("published"), ElementsAre("published(true," + messageSid + R"(,{"text":"hi"}))",
                                                          "published(false," + messageSid + R"(,{"text":"hi"}))"));
}

TEST_F(ZSStreamEndToEndTest, ANullMessageFailsAtOnceAndNothingIsSent) {
    open();
    ResultWaiter<PublishResult> published(stream->publishMessage(json()));
    // Checked before settle(): the error has to be in the result when publishMessage returns. The
    // settle() below then gives a wrongly queued request the chance to show up.
    ASSERT_TRUE(published.arrived());
    EXPECT_EQ(errorText(published.wait()->error), "400,54251,Message data may not be null");
    settle();
    EXPECT_THAT(requests(), IsEmpty());
    EXPECT_THAT(observer->calls(), IsEmpty());
}

TEST_F(ZSStreamEndToEndTest, APublishWhileARemoveRunsIsSentAtOnce) {
    open();
    // The DELETE gets no answer yet, which keeps the remove running while the message is
    // published.
    service->enqueue(Reply::never());
    outcomes.watch(stream->removeStream(), "remove");
    settle();
    outcomes.watch(stream->publishMessage({{"text", "hi"}}), "publish");
    settle();
    EXPECT_THAT(requests(), ElementsAre("DELETE " + url, "POST " + messages + R"( {"data":{"text":"hi"}})"));
    ASSERT_EQ(outcomes.order().size(), 1u);
    // Only the prefix is compared, since the message sid after it comes from the service.
    EXPECT_EQ(outcomes.order()[0].rfind("publish=", 0), 0u);

    ASSERT_TRUE(service->completeHeld(Reply::served()));
    settle();
    EXPECT_EQ(outcomes.order().back(), "remove=");
    EXPECT_THAT(observer->calls("removed"), ElementsAre("removed(true)"));
}

TEST_F(ZSStreamEndToEndTest, TwoSetTtlsBehindARemoveAreSentOnceTheSecondCallerFirst) {
    open();
    // The remove is refused, so the stream stays for the ttl.
    service->enqueue(Reply::respond(403, serviceError(54403, "Forbidden").dump()));
    // Nothing settles between the three calls, so both ttl writes wait behind the remove and 120
    // replaces 60 before either is sent.
    outcomes.watch(stream->removeStream(), "remove");
    outcomes.watch(stream->setTtl(60), "first");
    outcomes.watch(stream->setTtl(120), "second");
    settle();
    EXPECT_THAT(requests(), ElementsAre("DELETE " + url, "POST " + url + R"( {"ttl":120})"));
    EXPECT_THAT(outcomes.order(), ElementsAre("remove!403,54403,Forbidden", "second=", "first="));
    EXPECT_EQ(stream->getDateExpires(), tessel().object(sid)->dateExpires);
    // Two missing dates would also pass the comparison above, so a date has to be there.
    EXPECT_TRUE(stream->getDateExpires());
}

TEST_F(ZSStreamEndToEndTest, MessagesArriveAlsoAfterTheTransportWasDownButAreNotReplayed) {
    open();
    const std::string first = tessel().secondWriter().publish(sid, {{"text", "one"}});
    settle();
    tessel().setTransportUp(false);
    settle();
    tessel().secondWriter().publish(sid, {{"text", "missed"}});
    tessel().setTransportUp(true);
    settle();
    const std::string third = tessel().secondWriter().publish(sid, {{"text", "three"}});
    settle();

    // A stream keeps no event id: it asks for no replay.
    const auto subscriptions = subscriptionRequests();
    ASSERT_FALSE(subscriptions.empty());
    EXPECT_EQ(subscriptions.back().at("requests")[0].at("last_event_id"), -1);
    EXPECT_THAT(observer->calls("published"), ElementsAre("published(false," + first + R"(,{"text":"one"}))",
                                                          "published(false," + third + R"(,{"text":"three"}))"));
}

TEST_F(ZSStreamEndToEndTest, TheSecondWritersRemovalIsToldOnce) {
    open();
    tessel().secondWriter().remove(sid);
    settle();
    // The stream is already gone at the service, so only the arrival of a result is checked, not
    // its success. What counts is that the observer hears no second "removed".
    ResultWaiter<IZSStream::VoidResult> removed(stream->removeStream());
    settle();
    ASSERT_TRUE(removed.arrived());
    EXPECT_THAT(observer->calls("removed"), ElementsAre("removed(false)"));
}

}  // namespace
}  // namespace qrx::testing
