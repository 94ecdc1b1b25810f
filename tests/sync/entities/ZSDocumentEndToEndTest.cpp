/*
 * Drives documents through a client and checks four things against each other: the requests sent,
 * the order of the callers' results, the observer's calls and the data the service holds. The
 * fixture seeds one document with n 1, and open() subscribes to it and drops what was recorded so
 * far, so a test sees just its own effects. Operations called before settle() are still waiting
 * together when it runs, and several tests use this to have writes replace one another or lose to
 * the second writer. The removal suite puts four triggers through one common check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/entities/ZSDocument.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/EntityClientTest.h"

// Documents through the sync client against the simulated Tessel service,
// which keeps their state, pushes their events and has a second writer.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using OpenResult = ZSOperationResult<std::shared_ptr<IZSDocument>>;
using DataResult = IZSDocument::DataResult;

// A create posts to this address; an open by name reads the address with the name appended.
const std::string kDocuments = kTesselAddr + "/v3/Documents";

// Adds one to n and keeps each input, so a test can tell how often it ran and on which data. The
// result holds n alone, and at() throws if the input has no n.
class IncrementingMutator : public IZSMutator {
public:
    // Declines (answers null) from that call on; never when 0.
    explicit IncrementingMutator(int declineFrom = 0) : declineFrom_(declineFrom) {}
    json mutate(json data) override {
        seen.push_back(data);
        // The current call is already in seen, so declineFrom 2 lets the first call through and
        // answers null on the second.
        if (declineFrom_ > 0 && static_cast<int>(seen.size()) >= declineFrom_) return json();
        return json{{"n", data.at("n").get<int>() + 1}};
    }
    std::vector<json> seen;

private:
    const int declineFrom_;
};

class ZSDocumentEndToEndTest : public EntityClientTest {
protected:
    ZSDocumentEndToEndTest() : EntityClientTest(true) {
        // The service chooses the sid, so the address is read back from its description instead of
        // being put together here.
        sid = tessel().seed({TesselKind::Document, "", std::string("doc"), json{{"n", 1}}, {}, {}});
        url = tessel().describe(sid).at("url").get<std::string>();
    }
    // Lets go of the document before the base class, which holds the client and the executor, is
    // torn down.
    ~ZSDocumentEndToEndTest() override { document.reset(); }

    // Opens "doc" and waits for its subscription.
    void open() {
        ResultWaiter<OpenResult> opened(
            client->openDocument(observer, openOptions(IZSOpenOptions::Open, "doc"), std::nullopt));
        // The result is looked at only after the queued work has run.
        settle();
        ASSERT_TRUE(opened.arrived());
        ASSERT_TRUE(opened.wait()->success);
        document = std::dynamic_pointer_cast<ZSDocument>(opened.wait()->value);
        ASSERT_TRUE(document);
        ASSERT_TRUE(tessel().subscribed(sid));
        // Exactly one report of state 3, which is Established, with the revision the service has
        // now.
        EXPECT_THAT(observer->calls("state(3"), ElementsAre("state(3," + revision() + ")"));
        // Tests compare whole lists of calls and requests, so those made by the open must not be
        // left in them.
        observer->clear();
        markRequests();
    }

    // Reads the service's copy and not the document's, so that a test can tell a change that was
    // sent from one that is only local.
    json serviceData() const { return service->tessel().object(sid)->data; }
    std::string revision() const { return service->tessel().describe(sid).at("revision").get<std::string>(); }
    // Builds the message text of a push for this document; members supplies what belongs to the
    // event type, such as the id and the revision.
    std::string event(const std::string& type, const json& members) const {
        return json{{"event_type", type}, {"event", with({{"document_sid", sid}}, members)}}.dump();
    }

    std::shared_ptr<DocumentRecorder> observer = std::make_shared<DocumentRecorder>();
    std::shared_ptr<ZSDocument> document;
    std::string sid;
    std::string url;
};

TEST_F(ZSDocumentEndToEndTest, OpenOrCreateOfAnUnknownNameCreatesItAndTheMissIsNotTold) {
    // No document of that name is seeded, so the GET misses and a POST follows. This test does not
    // use the fixture's open(), which is why the opening requests are still in the list.
    ResultWaiter<OpenResult> opened(
        client->openDocument(observer, openOptions(IZSOpenOptions::OpenOrCreate, "fresh"), std::nullopt));
    settle();
    ASSERT_TRUE(opened.arrived());
    ASSERT_TRUE(opened.wait()->success);
    const std::string made = opened.wait()->value->getSid();
    EXPECT_THAT(requests(), ElementsAre("GET " + kDocuments + "/fresh",
                                        "POST " + kDocuments + R"( {"data":{"n":1},"unique_name":"fresh"})"));
    EXPECT_THAT(observer->calls("error"), IsEmpty());
    EXPECT_THAT(observer->calls("opened"), ElementsAre("opened"));
    EXPECT_EQ(tessel().object(made)->data, json({{"n", 1}}));
    EXPECT_TRUE(tessel().subscribed(made));
}

// The open's caller holds the entity through its continuation; unanswered, the
// two would keep each other alive after the client is gone.
TEST_F(ZSDocumentEndToEndTest, AnOpenOnItsWayWhenTheClientShutsDownIsAnswered) {
    // The GET gets no reply, so the open is still pending when the client shuts down.
    service->setDefaultReply(Reply::never());
    ResultWaiter<OpenResult> opened(
        client->openDocument(observer, openOptions(IZSOpenOptions::Open, "doc"), std::nullopt));
    settle();
    ASSERT_FALSE(opened.arrived());
    client->shutdown(0);
    // No settle() stands between the shutdown and this check: the pending open is answered before
    // shutdown() returns.
    ASSERT_TRUE(opened.arrived());
    EXPECT_EQ(errorText(opened.wait()->error), "0,1403,Client has terminated already");
    EXPECT_THAT(observer->calls("opened"), IsEmpty());
}

TEST_F(ZSDocumentEndToEndTest, WritesBehindARunningSetTtlAreSentOnceWithTheLastData) {
    open();
    // The setTtl is at the head of the queue and keeps its own request. The three writes behind it
    // shrink to one POST with n 4, and n 2 and n 3 never reach the service.
    outcomes.watch(document->setTtl(3600), "ttl");
    outcomes.watch(document->setData({{"n", 2}}, nullptr), "first");
    outcomes.watch(document->setData({{"n", 3}}, nullptr), "second");
    outcomes.watch(document->setData({{"n", 4}}, nullptr), "third");
    settle();
    EXPECT_THAT(requests(), ElementsAre("POST " + url + R"( {"ttl":3600})", "POST " + url + R"( {"data":{"n":4}})"));
    // The last write is answered first, then those it replaced, from the newest to the oldest.
    // Each caller gets the data that was really written, not what it asked for.
    EXPECT_THAT(outcomes.order(), ElementsAre("ttl=", R"(third={"n":4})", R"(second={"n":4})", R"(first={"n":4})"));
    EXPECT_EQ(serviceData(), json({{"n", 4}}));
    // The echo of the own write has the id already applied.
    EXPECT_THAT(observer->calls("updated"), ElementsAre(R"(updated(true,{"n":4},{"n":1}))"));
    // The expiry from the setTtl is still there after the data write that followed it.
    EXPECT_TRUE(document->getDateExpires());
}

TEST_F(ZSDocumentEndToEndTest, AQueuedMutationGivesWayToALaterSetData) {
    open();
    auto mutator = std::make_shared<IncrementingMutator>();
    outcomes.watch(document->setTtl(3600), "ttl");
    outcomes.watch(document->mutateData(mutator, nullptr), "mutate");
    outcomes.watch(document->setData({{"n", 7}}, nullptr), "set");
    settle();
    // The mutation was replaced before it started, so its mutator never ran; its caller still gets
    // a result, the data of the write that replaced it.
    EXPECT_THAT(mutator->seen, IsEmpty());
    EXPECT_THAT(outcomes.order(), ElementsAre("ttl=", R"(set={"n":7})", R"(mutate={"n":7})"));
    EXPECT_EQ(serviceData(), json({{"n", 7}}));
}

TEST_F(ZSDocumentEndToEndTest, NullDataFailsAtOnceAndNothingIsSent) {
    open();
    ResultWaiter<DataResult> refused(document->setData(json(), nullptr));
    // Refused within the call itself, before any queued work has run.
    ASSERT_TRUE(refused.arrived());
    EXPECT_EQ(errorText(refused.wait()->error), "400,54101,Document data may not be null");
    // Gives a request that was queued by mistake the chance to show up in the list.
    settle();
    EXPECT_THAT(requests(), IsEmpty());
}

TEST_F(ZSDocumentEndToEndTest, AMutationThatLostToTheSecondWriterRunsAgainOnTheWinnersData) {
    // The result is what both the caller and the service must end with; methods are the HTTP
    // methods in the order sent.
    struct Case {
        const char* name;
        int declineFrom;
        json result;
        std::vector<std::string> methods;
        std::vector<std::string> updates;
    };
    // In the first case 1 becomes 2, that POST is refused, the GET brings 10 and the second POST
    // writes 11. In the second case the mutator answers null for the 10, so no second POST goes
    // out and 10 is the result.
    const std::vector<Case> cases = {
        {"mutated again",
         0,
         {{"n", 11}},
         {"POST", "GET", "POST"},
         {R"(updated(false,{"n":10},{"n":1}))", R"(updated(true,{"n":11},{"n":10}))"}},
        {"declined after the re-read", 2, {{"n", 10}}, {"POST", "GET"}, {R"(updated(false,{"n":10},{"n":1}))"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left another n at the service, 11 after the first one, so it is set back
        // to 1 before the document is opened anew.
        document.reset();
        tessel().secondWriter().setData(sid, {{"n", 1}});
        settle();
        open();
        // The revision the first POST must name in If-Match, taken before the second writer moves
        // it on.
        const std::string lost = revision();
        auto mutator = std::make_shared<IncrementingMutator>(c.declineFrom);
        Outcomes results;
        // The mutation is made from the data as read; the second writer wins.
        results.watch(document->mutateData(mutator, nullptr), "mutate");
        // Without a settle() in between, this change reaches the service before the mutation's
        // POST does, which makes the revision in that POST stale.
        tessel().secondWriter().setData(sid, {{"n", 10}});
        const std::string won = revision();
        settle();

        EXPECT_THAT(results.order(), ElementsAre("mutate=" + c.result.dump()));
        // The second run starts from the winner's 10 and not from the 2 that the first run
        // produced.
        EXPECT_THAT(mutator->seen, ElementsAre(json({{"n", 1}}), json({{"n", 10}})));
        EXPECT_EQ(serviceData(), c.result);
        std::vector<std::string> methods;
        // A recorded request starts with its method, so the text up to the first space is enough.
        for (const std::string& request : requests()) methods.push_back(request.substr(0, request.find(' ')));
        EXPECT_EQ(methods, c.methods);
        EXPECT_NE(requests()[0].find("If-Match:\"" + lost + "\""), std::string::npos);
        // With two requests the mutator declined, and there is no second POST whose precondition
        // could be checked.
        if (c.methods.size() == 3) {
            EXPECT_NE(requests()[2].find("If-Match:\"" + won + "\""), std::string::npos);
        }
        // The winner's data is told as a remote change (false), the document's own write as its
        // own (true).
        EXPECT_EQ(observer->calls("updated"), c.updates);
    }
}

TEST_F(ZSDocumentEndToEndTest, RemoteChangesAreAppliedOnlyWhenNewer) {
    open();
    // Gives the document an expiry, which the event without one must leave as it is.
    document->setTtl(3600);
    settle();
    const optional<int64_t> expires = document->getDateExpires();
    ASSERT_TRUE(expires);

    // Each event twice: the copy has the id already applied.
    tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Duplicate);
    tessel().secondWriter().setData(sid, {{"n", 2}});
    settle();
    // One update for two deliveries: the second has an id that is not above the last one applied.
    EXPECT_THAT(observer->calls("updated"), ElementsAre(R"(updated(false,{"n":2},{"n":1}))"));
    EXPECT_EQ(document->getData(), json({{"n", 2}}));

    // An event without an expiry keeps the one the document has.
    service->push(tessel_wire::kEventMessageType, event("document_updated", {{"id", document->getLastEventId() + 1},
                                                                             {"document_revision", "r99"},
                                                                             {"document_data", {{"n", 3}}}}));
    // The pushed event's id is one above the last one applied, which makes it newer and lets it
    // through.
    settle();
    EXPECT_THAT(observer->calls("updated"),
                ElementsAre(R"(updated(false,{"n":2},{"n":1}))", R"(updated(false,{"n":3},{"n":2}))"));
    EXPECT_EQ(document->getDateExpires(), expires);
}

TEST_F(ZSDocumentEndToEndTest, TheSecondWritersChangesArriveAlsoAfterTheTransportWasDown) {
    open();
    tessel().secondWriter().setData(sid, {{"n", 2}});
    settle();
    // Taken before the outage; the new subscription has to ask for events from here on, or the
    // change made meanwhile would be missed.
    const int seen = document->getLastEventId();
    EXPECT_THAT(observer->calls("updated"), ElementsAre(R"(updated(false,{"n":2},{"n":1}))"));

    tessel().setTransportUp(false);
    settle();
    // Made while the transport is down, so it can reach the document only by the replay after the
    // reconnect.
    tessel().secondWriter().setData(sid, {{"n", 3}});
    tessel().setTransportUp(true);
    settle();
    // Established again from the last event applied, the missed change replayed.
    const auto subscriptions = subscriptionRequests();
    ASSERT_FALSE(subscriptions.empty());
    EXPECT_EQ(subscriptions.back().at("requests")[0].at("last_event_id"), seen);
    EXPECT_THAT(observer->calls("updated"),
                ElementsAre(R"(updated(false,{"n":2},{"n":1}))", R"(updated(false,{"n":3},{"n":2}))"));
    EXPECT_EQ(document->getData(), json({{"n", 3}}));
}

TEST_F(ZSDocumentEndToEndTest, AReestablishingWhoseConfirmationIsLostIsRequestedAgainAfterTheEstimate) {
    open();
    // Only confirmations are dropped: the subscription request still goes out, but the client does
    // not hear that it was accepted.
    tessel().setPushMode(TesselPushKind::Confirmation, TesselPushMode::Drop);
    tessel().setTransportUp(false);
    settle();
    tessel().setTransportUp(true);
    settle();
    ASSERT_EQ(subscriptionRequests().size(), 1u);
    // Lifted after the first request has lost its confirmation, so that the one for the second
    // request gets through.
    tessel().setPushMode(TesselPushKind::Confirmation, TesselPushMode::Pass);
    // The service's estimate passes without a confirmation: given up and sent again.
    const std::chrono::milliseconds estimate(tessel().settings().estimatedDeliveryMs);
    // Checks both sides of the limit: one second short of the estimate nothing is sent again, and
    // the last second brings the second request.
    executor->advance(estimate - std::chrono::seconds(1));
    EXPECT_EQ(subscriptionRequests().size(), 1u);
    executor->advance(std::chrono::seconds(1));
    settle();
    const auto subscriptions = subscriptionRequests();
    ASSERT_EQ(subscriptions.size(), 2u);
    EXPECT_EQ(subscriptions[1].at("retried_requests"), 1);
    const std::string state = "," + revision() + ")";
    // State 1 is told twice before Established is told once; the revision is the same throughout,
    // since no data changed.
    EXPECT_THAT(observer->calls("state"), ElementsAre("state(1" + state, "state(1" + state, "state(3" + state));
}

// The ways a document learns that it is gone, each the first of them.
struct RemovalCase {
    const char* name;
    // Takes the base fixture because the suite that has the helpers needs RemovalCase complete as
    // its parameter type and so comes after it. The cases cast back down, which holds because
    // IsToldOnce passes itself.
    std::function<void(ZSDocumentEndToEndTest&)> remove;
    const char* told;
};

class DocumentEndToEndRemovalTest : public ZSDocumentEndToEndTest, public ::testing::WithParamInterface<RemovalCase> {
public:
    // Checks only that an answer arrives, not that it is a success, since it is also called when
    // the document is already gone.
    void ownRemove() {
        ResultWaiter<IZSDocument::VoidResult> removed(document->removeDocument());
        settle();
        ASSERT_TRUE(removed.arrived());
    }
    // Gone at the service, its event lost on the way.
    void removeUnseen() {
        // The drop stays on until settle() has run, and is then lifted so that later events come
        // through again.
        tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Drop);
        tessel().secondWriter().remove(sid);
        settle();
        tessel().setPushMode(TesselPushKind::Event, TesselPushMode::Pass);
    }
    void removeBySecondWriter() {
        tessel().secondWriter().remove(sid);
        settle();
    }
    // The subscription is made again, and fails for a removed document.
    void reconnect() {
        // The settle() between down and up lets the client act on the loss before the transport
        // returns.
        tessel().setTransportUp(false);
        settle();
        tessel().setTransportUp(true);
        settle();
    }
    // Only a lost mutation reads: the first answer is a 412.
    void readAfterLostMutation() {
        // The queued 412 answers the mutation's POST, whatever the service would have said. The
        // read that follows gets the service's own answer, that the document is gone.
        service->enqueue(Reply::respond(412));
        document->mutateData(std::make_shared<IncrementingMutator>(), nullptr);
        settle();
    }
};

TEST_P(DocumentEndToEndRemovalTest, IsToldOnce) {
    open();
    GetParam().remove(*this);
    EXPECT_THAT(observer->calls("removed"), ElementsAre(GetParam().told));
    // Whatever follows tells no more.
    if (tessel().object(sid)->removed) {
        reconnect();
    } else {
        removeBySecondWriter();
    }
    // One more way to learn of the removal, now on a document that already knows; the list below
    // must not grow.
    ownRemove();
    EXPECT_THAT(observer->calls("removed"), ElementsAre(GetParam().told));
}

// The flag is true just for the document's own removal; the other cases are told as remote, with
// the data last known. The last two hide the event first, so that the subscription or the read is
// the first to find out.
INSTANTIATE_TEST_SUITE_P(
    Triggers, DocumentEndToEndRemovalTest,
    ::testing::Values(RemovalCase{"OwnRemove",
                                  [](ZSDocumentEndToEndTest& t) {
                                      static_cast<DocumentEndToEndRemovalTest&>(t).ownRemove();
                                  },
                                  R"(removed(true,{"n":1}))"},
                      RemovalCase{"RemovedEvent",
                                  [](ZSDocumentEndToEndTest& t) {
                                      static_cast<DocumentEndToEndRemovalTest&>(t).removeBySecondWriter();
                                  },
                                  R"(removed(false,{"n":1}))"},
                      RemovalCase{"SubscriptionNotFound",
                                  [](ZSDocumentEndToEndTest& t) {
                                      auto& test = static_cast<DocumentEndToEndRemovalTest&>(t);
                                      test.removeUnseen();
                                      test.reconnect();
                                  },
                                  R"(removed(false,{"n":1}))"},
                      RemovalCase{"ReadNotFound",
                                  [](ZSDocumentEndToEndTest& t) {
                                      auto& test = static_cast<DocumentEndToEndRemovalTest&>(t);
                                      test.removeUnseen();
                                      test.readAfterLostMutation();
                                  },
                                  R"(removed(false,{"n":1}))"}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrx::testing
