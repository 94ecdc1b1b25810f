/*
 * Tests a document one reply at a time: the service's answers are scripted, and remote events and
 * subscription results are handed straight to the document. A test queues an operation, runs the
 * executor so that the request goes out, and then supplies the replies in the order the requests
 * are expected. It compares the exact requests, the callers' results, the observer's calls and the
 * log. The fixture's open() starts from revision r1, event id 1 and n 1 unless told otherwise, and
 * clears what was recorded. Parameterized suites cover creating, the open modes, remote events and
 * the ways a document learns of its removal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/entities/ZSDocument.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/EntityClientTest.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using Expected = FakeTesselService::Expected;
using OpenResult = ZSOperationResult<std::shared_ptr<IZSDocument>>;
using DataResult = IZSDocument::DataResult;
using VoidResult = IZSDocument::VoidResult;
using std::chrono::milliseconds;

const std::string kDocuments = kTesselAddr + "/v3/Documents";
// The document's own address as the replies give it. Opening by name uses the name in the path,
// while later requests go to this one.
const std::string kUrl = kDocuments + "/ET1";
// The three moments show where a date came from: June is the expiry and January the update date of
// the opened state, and February stands in both dates of an event.
constexpr int64_t kJanuary = 1767225600;   // 2026-01-01T00:00:00Z
constexpr int64_t kFebruary = 1769904000;  // 2026-02-01T00:00:00Z
constexpr int64_t kJune = 1780272000;      // 2026-06-01T00:00:00Z

// The document as the service describes it in an open or read reply.
json described(const std::string& revision, int eventId, json data) {
    // Only revision, event id and data vary; the fixed sid and dates let a test see whether a
    // later reply or event replaced them.
    return {{"sid", "ET1"},
            {"url", kUrl},
            {"revision", revision},
            {"last_event_id", eventId},
            {"data", std::move(data)},
            {"unique_name", "doc"},
            {"date_expires", "2026-06-01T00:00:00Z"},
            {"date_updated", "2026-01-01T00:00:00Z"}};
}

// The reply to a write.
json written(const std::string& revision, int eventId) { return {{"revision", revision}, {"last_event_id", eventId}}; }

// A "document_updated" event of ET1.
json updateEvent(int id, const std::string& revision, json data) {
    // The document takes date_created as its new update date and date_expires as its expiry; the
    // event cases check the two separately.
    return {{"document_sid", "ET1"},
            {"id", id},
            {"document_revision", revision},
            {"document_data", std::move(data)},
            {"date_expires", "2026-02-01T00:00:00Z"},
            {"date_created", "2026-02-01T00:00:00Z"}};
}

// Records the data it is given and answers what the test says.
class TestMutator : public IZSMutator {
public:
    explicit TestMutator(std::function<json(const json&)> change) : change_(std::move(change)) {}
    json mutate(json data) override {
        // Recorded before the change runs, so that a call that declines with null is counted too.
        seen.push_back(data);
        return change_(data);
    }
    std::vector<json> seen;

private:
    std::function<json(const json&)> change_;
};

// The input must have an integer n: at() throws when it is missing. The result holds n and nothing
// else.
std::shared_ptr<TestMutator> incrementing() {
    return std::make_shared<TestMutator>([](const json& data) { return json{{"n", data.at("n").get<int>() + 1}}; });
}

class ZSDocumentTest : public EntityClientTest {
protected:
    // Lets go of the document before the base class, with its client and executor, is torn down.
    ~ZSDocumentTest() override { document.reset(); }

    // Opens "doc" through the client, the service answering with that state.
    void open(const json& reply = described("r1", 1, {{"n", 1}}), optional<milliseconds> timeout = std::nullopt) {
        // The reply is queued before the open is called, together with the request it is meant
        // for: a GET by name. The timeout goes to the client with the open and also limits later
        // operations on the document, which the deadline test relies on.
        service->enqueue(Reply::respond(200, reply.dump()), Expected{ZNHttpMethod::GET, kDocuments + "/doc", {}});
        ResultWaiter<OpenResult> opened(
            client->openDocument(observer, openOptions(IZSOpenOptions::Open, "doc"), timeout));
        executor->runPending();
        ASSERT_TRUE(opened.arrived());
        ASSERT_TRUE(opened.wait()->success);
        document = std::dynamic_pointer_cast<ZSDocument>(opened.wait()->value);
        ASSERT_TRUE(document);
        // Drops the calls and requests of the open, so that a test's exact lists begin with its
        // own operations.
        observer->clear();
        markRequests();
    }

    std::shared_ptr<DocumentRecorder> observer = std::make_shared<DocumentRecorder>();
    std::shared_ptr<ZSDocument> document;
};

TEST_F(ZSDocumentTest, OpenTakesTheServiceState) {
    open();
    EXPECT_EQ(document->getSid(), "ET1");
    EXPECT_EQ(document->getUniqueName(), "doc");
    // The reply has no purpose, and the getter answers an empty text for it.
    EXPECT_EQ(document->getPurpose(), "");
    // The date texts of the reply come out as seconds since the Unix epoch.
    EXPECT_EQ(document->getDateExpires(), kJune);
    EXPECT_EQ(document->getDateUpdated(), kJanuary);
    EXPECT_EQ(document->getData(), json({{"n", 1}}));
    EXPECT_EQ(document->getLastEventId(), 1);
    EXPECT_EQ(document->getObjectType(), "document");
    EXPECT_TRUE(logged("Tessel Document"));
    EXPECT_TRUE(logged("Open: doc"));
    EXPECT_TRUE(logged("open (2) action id: 1 id: doc"));
    EXPECT_TRUE(logged("opened. Sid: ET1 name: doc"));
}

// One way to create a document: the options given, the body that must be sent and the line that
// must be logged.
struct CreateCase {
    const char* name;
    const char* uniqueName;
    const char* purpose;
    // -1 stands for no ttl: the anonymous case passes it and expects a body without that member.
    int ttl;
    // Compared as text. This works because a json object keeps its keys sorted, so equal bodies
    // dump to equal strings whatever order they were written in.
    json body;
    const char* logLine;
};

class DocumentCreateTest : public ZSDocumentTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(DocumentCreateTest, SendsWhatWasGivenAndKeepsTheDataSent) {
    const CreateCase& c = GetParam();
    // The reply's own data is not what the document keeps.
    service->enqueue(
        Reply::respond(
            201,
            json{{"sid", "ET1"}, {"url", kUrl}, {"revision", "r1"}, {"last_event_id", 1}, {"data", {{"other", true}}}}
                .dump()),
        Expected{ZNHttpMethod::POST, kDocuments, c.body.dump()});
    // An empty name, an empty purpose and a ttl of -1 are left out of the body; with all three
    // unset the data is its only member.
    ResultWaiter<OpenResult> created(client->openDocument(
        observer, openOptions(IZSOpenOptions::Create, c.uniqueName, c.purpose, c.ttl), std::nullopt));
    executor->runPending();
    ASSERT_TRUE(created.arrived());
    auto made = std::dynamic_pointer_cast<ZSDocument>(created.wait()->value);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getData(), json({{"n", 1}}));
    EXPECT_EQ(made->getUniqueName(), c.uniqueName);
    EXPECT_EQ(made->getPurpose(), c.purpose);
    // The reply names no expiry, so there is none, even in the case that sent a ttl of 60: the
    // document does not work one out itself.
    EXPECT_EQ(made->getDateExpires(), std::nullopt);
    EXPECT_TRUE(logged(std::string("Create: unique name: ") + c.uniqueName + " purpose: " + c.purpose +
                       " ttl: " + std::to_string(c.ttl)));
    EXPECT_TRUE(logged(c.logLine));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentCreateTest,
    ::testing::Values(CreateCase{"Named", "doc", "chat", 60,
                                 json{{"data", {{"n", 1}}}, {"purpose", "chat"}, {"ttl", 60}, {"unique_name", "doc"}},
                                 "create action id: 1, name: 'doc', purpose: chat"},
                      CreateCase{"Anonymous", "", "", -1, json{{"data", {{"n", 1}}}},
                                 "create action id: 1, name: '[nullopt]', purpose: [nullopt]"}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

// An open mode with the scripted statuses and what they must lead to: the requests, the caller's
// status and the observer's calls.
struct OpenCase {
    const char* name;
    int mode;
    std::vector<int> statuses;  // of the replies, in order
    std::vector<std::string> requests;
    int status;  // of the caller's result; 0 for success
    std::vector<std::string> observed;
};

class DocumentOpenModeTest : public ZSDocumentTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(DocumentOpenModeTest, FailuresReachTheObserversOnlyWhenReported) {
    const OpenCase& c = GetParam();
    for (int status : c.statuses) {
        if (status == 201) {
            // A created document needs at least its sid and address from the reply, so these are
            // added to revision and event id.
            service->enqueue(Reply::respond(201, with(written("r1", 1), {{"sid", "ET1"}, {"url", kUrl}}).dump()));
        } else {
            // The error code is made from the status, so 404 gives 54404, the code the observer is
            // expected to be told.
            service->enqueue(Reply::respond(status, serviceError(54000 + status, "refused").dump()));
        }
    }
    ResultWaiter<OpenResult> opened(client->openDocument(observer, openOptions(c.mode, "doc"), std::nullopt));
    executor->runPending();
    ASSERT_TRUE(opened.arrived());
    // The caller learns of the failure in each failing case, whether or not the observers do.
    EXPECT_EQ(opened.wait()->error.status, c.status);
    EXPECT_EQ(opened.wait()->success, c.status == 0);
    EXPECT_EQ(requests(), c.requests);
    EXPECT_EQ(observer->calls(), c.observed);
}

// With OpenOrCreate neither the 404 nor the 403 is told to the observer. The 404 leads on to a
// POST, while the 403 ends the open with one request and an error for the caller alone. A plain
// Open tells its 404 to both.
INSTANTIATE_TEST_SUITE_P(
    Modes, DocumentOpenModeTest,
    ::testing::Values(
        // The open's 404 stays with the client, which creates the document.
        OpenCase{"OpenOrCreateUnknown",
                 IZSOpenOptions::OpenOrCreate,
                 {404, 201},
                 {"GET " + kDocuments + "/doc", "POST " + kDocuments + R"( {"data":{"n":1},"unique_name":"doc"})"},
                 0,
                 {"opened"}},
        OpenCase{"OpenOrCreateForbidden", IZSOpenOptions::OpenOrCreate, {403}, {"GET " + kDocuments + "/doc"}, 403, {}},
        OpenCase{"OpenUnknown",
                 IZSOpenOptions::Open,
                 {404},
                 {"GET " + kDocuments + "/doc"},
                 404,
                 {"error(404,54404,refused)"}}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(ZSDocumentTest, NullDataFailsAtOnceAndLeavesTheQueueAlone) {
    open();
    // Brought to the point where its request is out and unanswered, so that the refused write
    // meets a busy queue.
    outcomes.watch(document->setTtl(30), "ttl");
    executor->runPending();
    ResultWaiter<DataResult> refused(document->setData(json(), nullptr));
    // Nothing ran the executor since the call, so the refusal does not wait for the ttl in front
    // of it.
    ASSERT_TRUE(refused.arrived());
    EXPECT_FALSE(refused.wait()->success);
    EXPECT_EQ(errorText(refused.wait()->error), "400,54101,Document data may not be null");

    answer(200, json::object());
    EXPECT_THAT(outcomes.order(), ElementsAre("ttl="));
    EXPECT_THAT(requests(), ElementsAre("POST " + kUrl + R"( {"ttl":30})"));
    // No other request is waiting for a reply, so the null write left nothing behind in the queue.
    EXPECT_FALSE(service->completeHeld(Reply::respond(200)));
}

TEST_F(ZSDocumentTest, WritesBehindARunningOneAreSentOnceWithTheLastData) {
    open();
    outcomes.watch(document->setTtl(30), "ttl");
    executor->runPending();
    // These three arrive while the ttl request is unanswered, so none has started and each can be
    // replaced by the next.
    outcomes.watch(document->setData({{"n", 2}}, std::make_shared<ZSDocumentMetadata>(10)), "first");
    outcomes.watch(document->setData({{"n", 3}}, nullptr), "second");
    outcomes.watch(document->setData({{"n", 4}}, nullptr), "third");
    // The first reply ends the ttl and lets the merged write go out; the second one answers that
    // write.
    answer(200, json::object());
    answer(200, written("r2", 2));

    // The ttl of the first write survives the two without metadata.
    EXPECT_THAT(requests(),
                ElementsAre("POST " + kUrl + R"( {"ttl":30})", "POST " + kUrl + R"( {"data":{"n":4},"ttl":10})"));
    EXPECT_THAT(outcomes.order(), ElementsAre("ttl=", R"(third={"n":4})", R"(second={"n":4})", R"(first={"n":4})"));
    // One update, straight from 1 to 4: the replaced values 2 and 3 are never told.
    EXPECT_THAT(observer->calls(), ElementsAre(R"(updated(true,{"n":4},{"n":1}))"));
    EXPECT_EQ(document->getData(), json({{"n", 4}}));
    // The open has id 1 and the ttl 2. The write that is sent has 3, although setData was called
    // three times.
    EXPECT_TRUE(logged("write action id: 3 uri: " + kUrl));
    EXPECT_TRUE(logged("update succeeded"));
}

TEST_F(ZSDocumentTest, AQueuedMutationGivesWayToALaterSetData) {
    open();
    outcomes.watch(document->setTtl(30), "ttl");
    executor->runPending();
    auto mutator = incrementing();
    outcomes.watch(document->mutateData(mutator, nullptr), "mutate");
    outcomes.watch(document->setData({{"n", 7}}, nullptr), "set");
    answer(200, json::object());
    answer(200, written("r2", 2));

    EXPECT_TRUE(mutator->seen.empty());
    // The write that is sent comes from setData and carries no If-Match, unlike one made by a
    // mutation.
    EXPECT_THAT(requests(), ElementsAre("POST " + kUrl + R"( {"ttl":30})", "POST " + kUrl + R"( {"data":{"n":7}})"));
    // The caller of the mutation is answered after the write that replaced it, with that write's
    // data.
    EXPECT_THAT(outcomes.order(), ElementsAre("ttl=", R"(set={"n":7})", R"(mutate={"n":7})"));
}

TEST_F(ZSDocumentTest, OnlySetTtlsNotYetStartedGiveWay) {
    open();
    // Its request is out before the next two are queued, so it can no longer be replaced and is
    // sent with its own value.
    outcomes.watch(document->setTtl(1), "one");
    executor->runPending();
    outcomes.watch(document->setTtl(2), "two");
    // -1 leaves the ttl unset. This call replaces the one before it but keeps its 2, so the second
    // request says 2 and not -1.
    outcomes.watch(document->setTtl(-1), "three");
    answer(200, json::object());
    answer(200, json{{"date_expires", "2026-02-01T00:00:00Z"}});

    // An unset ttl takes the one it supersedes.
    EXPECT_THAT(requests(), ElementsAre("POST " + kUrl + R"( {"ttl":1})", "POST " + kUrl + R"( {"ttl":2})"));
    // The replacing call is answered before the one it replaced.
    EXPECT_THAT(outcomes.order(), ElementsAre("one=", "three=", "two="));
    // The expiry is taken from the second reply. That reply has no update date, so the one from
    // the open stays, and a change of ttl alone is not told to the observer.
    EXPECT_EQ(document->getDateExpires(), kFebruary);
    EXPECT_EQ(document->getDateUpdated(), kJanuary);
    EXPECT_TRUE(observer->calls().empty());
    EXPECT_TRUE(logged("update metadata action id: 2 uri: " + kUrl));
    EXPECT_TRUE(logged("metadata updated"));
}

TEST_F(ZSDocumentTest, ALostMutationReadsAgainAndRunsTheMutatorOnTheWinnersData) {
    open();
    auto mutator = incrementing();
    outcomes.watch(document->mutateData(mutator, std::make_shared<ZSDocumentMetadata>(60)), "mutate");
    executor->runPending();
    // The replies follow the requests: the 412 refuses the first POST, the next answers the read
    // with n 5 at r2, and the last accepts the second POST.
    answer(412);
    answer(200, described("r2", 2, {{"n", 5}}));
    answer(200, written("r3", 3));

    // The first POST carries 1 + 1 with r1, the second 5 + 1 with r2: data and precondition move
    // on together. The ttl of 60 is sent again with the second try.
    EXPECT_THAT(requests(), ElementsAre("POST " + kUrl + R"( {"data":{"n":2},"ttl":60} If-Match:"r1")", "GET " + kUrl,
                                        "POST " + kUrl + R"( {"data":{"n":6},"ttl":60} If-Match:"r2")"));
    EXPECT_THAT(mutator->seen, ElementsAre(json({{"n", 1}}), json({{"n", 5}})));
    EXPECT_THAT(outcomes.order(), ElementsAre(R"(mutate={"n":6})"));
    // The data read after the loss is told as a remote change, and only then the document's own
    // write, which starts from that data.
    EXPECT_THAT(observer->calls(),
                ElementsAre(R"(updated(false,{"n":5},{"n":1}))", R"(updated(true,{"n":6},{"n":5}))"));
    EXPECT_EQ(document->getLastEventId(), 3);
    // The open has id 1 and the mutation 2, so the read it causes is the third action.
    EXPECT_TRUE(logged("sync (3) action id: 3 uri: " + kUrl));
    EXPECT_TRUE(logged("mutation succeeded"));
}

TEST_F(ZSDocumentTest, AMutatorThatDeclinesLeavesTheDocumentAsItIs) {
    // The replies are words that the loop below turns into answers; requests is how many must have
    // been sent by the end.
    struct Case {
        const char* name;
        int declineFrom;  // the call of the mutator that answers null
        std::vector<std::string> replies;
        const char* result;
        std::size_t requests;
    };
    // Declining at once sends nothing and gives back n 1. In the second case the first call makes
    // 2, the POST gets 412, the read brings 5 and the second call declines, so 5 is the result
    // after two requests.
    const std::vector<Case> cases = {
        {"at once", 1, {}, R"({"n":1})", 0},
        {"after the re-read", 2, {"412", "read"}, R"({"n":5})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document.reset();
        open();
        // Counted outside the mutator and raised before the comparison, so declineFrom 1 already
        // declines the first call.
        int calls = 0;
        auto mutator = std::make_shared<TestMutator>([&](const json& data) {
            return ++calls >= c.declineFrom ? json() : json{{"n", data.at("n").get<int>() + 1}};
        });
        Outcomes results;
        results.watch(document->mutateData(mutator, nullptr), "mutate");
        executor->runPending();
        for (const std::string& reply : c.replies) {
            if (reply == "412") answer(412);
            if (reply == "read") answer(200, described("r2", 2, {{"n", 5}}));
        }
        EXPECT_THAT(results.order(), ElementsAre(std::string("mutate=") + c.result));
        EXPECT_EQ(requests().size(), c.requests);
        // After declining, no request is left waiting for a reply.
        EXPECT_FALSE(service->completeHeld(Reply::respond(200)));
    }
}

TEST_F(ZSDocumentTest, TheMutatorMayCallTheDocument) {
    open();
    // The getters are called from inside mutate(), so the document must not hold a lock they need
    // while the mutator runs; otherwise this test would not come to an end.
    auto mutator = std::make_shared<TestMutator>([this](const json& data) {
        return json{{"sid", document->getSid()},
                    {"name", document->getUniqueName()},
                    {"expires", *document->getDateExpires()},
                    {"last", document->getLastEventId()},
                    {"was", document->getData() == data}};
    });
    outcomes.watch(document->mutateData(mutator, nullptr), "mutate");
    executor->runPending();
    answer(200, written("r2", 2));
    // The keys are in alphabetical order because the json object sorts them. The last one shows
    // that getData() still equals the data the mutator was given.
    EXPECT_THAT(outcomes.order(),
                ElementsAre(R"(mutate={"expires":1780272000,"last":1,"name":"doc","sid":"ET1","was":true})"));
}

TEST_F(ZSDocumentTest, TheMutatorsDataAndThePreconditionComeFromOneSnapshot) {
    open();
    // A second open of the same sid gives the registered document, which takes
    // the newer snapshot of the duplicate: its data and revision come together.
    service->enqueue(Reply::respond(200, described("r7", 7, {{"n", 7}}).dump()));
    // Opened by sid this time, not by name; the reply is the newer state queued just above, with
    // r7 and event id 7.
    ResultWaiter<OpenResult> again(
        client->openDocument(observer, openOptions(IZSOpenOptions::Open, "ET1"), std::nullopt));
    executor->runPending();
    ASSERT_TRUE(again.arrived());
    // The same object and not just an equal one; the cast only brings both sides to the same
    // pointer type.
    ASSERT_EQ(again.wait()->value, std::static_pointer_cast<IZSDocument>(document));
    EXPECT_EQ(document->getData(), json({{"n", 7}}));
    markRequests();

    auto mutator = incrementing();
    document->mutateData(mutator, nullptr);
    executor->runPending();
    // 7 + 1 with r7: new data sent with the old r1, or the other way round, would mean that the
    // two were taken at different times.
    EXPECT_THAT(requests(), ElementsAre("POST " + kUrl + R"( {"data":{"n":8}} If-Match:"r7")"));

    // Anything but a document is not taken over.
    class OtherEntity : public IZSEntity {
    public:
        const std::string& getSid() const override { return sid; }
        void updateFrom(const std::shared_ptr<IZSEntity>&) override {}
        const std::string sid = "ET1";
    };
    // The sid is the same, so it is the type alone that makes the document ignore it.
    document->updateFrom(std::make_shared<OtherEntity>());
    EXPECT_EQ(document->getData(), json({{"n", 7}}));
}

TEST_F(ZSDocumentTest, AStaleResultGoesToItsCallerButIsNotAnnounced) {
    // Both kinds of write must treat a late reply alike, so the same steps run for each on a
    // freshly opened document.
    for (const char* write : {"setData", "mutateData"}) {
        SCOPED_TRACE(write);
        document.reset();
        open();
        Outcomes results;
        if (std::string(write) == "setData") {
            results.watch(document->setData({{"n", 2}}, nullptr), "write");
        } else {
            results.watch(document->mutateData(incrementing(), nullptr), "write");
        }
        executor->runPending();
        // Arrives while the write is unanswered and moves the document to event id 5, so the reply
        // below with id 4 is already out of date.
        document->onRemoteEvent("document_updated", updateEvent(5, "r5", {{"n", 9}}), true);
        answer(200, written("r4", 4));

        // The caller gets the 2 it wrote, while the document keeps the 9 of the newer event and
        // tells only that one.
        EXPECT_THAT(results.order(), ElementsAre(R"(write={"n":2})"));
        EXPECT_THAT(observer->calls(), ElementsAre(R"(updated(false,{"n":9},{"n":1}))"));
        EXPECT_EQ(document->getData(), json({{"n", 9}}));
        EXPECT_EQ(document->getLastEventId(), 5);
    }
}

// An event handed to a document opened at id 1, and the state it must leave. An event that is not
// applied leaves observed empty and the other values as the open set them.
struct EventCase {
    const char* name;
    const char* type;
    json event;
    std::vector<std::string> observed;
    json data;  // afterwards
    int lastEventId;
    optional<int64_t> dateExpires;
    optional<int64_t> dateUpdated;
    // Text that must be in the log as well; when empty, nothing more is checked.
    const char* log;
};

class DocumentEventTest : public ZSDocumentTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(DocumentEventTest, AppliesOnlyNewerEvents) {
    const EventCase& c = GetParam();
    open();
    document->onRemoteEvent(c.type, c.event, true);
    EXPECT_EQ(observer->calls(), c.observed);
    EXPECT_EQ(document->getData(), c.data);
    EXPECT_EQ(document->getLastEventId(), c.lastEventId);
    EXPECT_EQ(document->getDateExpires(), c.dateExpires);
    EXPECT_EQ(document->getDateUpdated(), c.dateUpdated);
    EXPECT_TRUE(logged(std::string("Notification arrived: ") + c.type));
    // Tests the first character, so an empty text skips the check.
    if (*c.log) {
        EXPECT_TRUE(logged(c.log));
    }
    // The revision of the state applied last goes with the subscription state.
    observer->clear();
    // Reporting the subscription makes the revision visible: r2 if the event was applied, r1 if it
    // was not.
    document->onSubscriptionUpdated(ZSSubscriptionState::Established);
    EXPECT_THAT(observer->calls(), ElementsAre("state(3," + std::string(c.lastEventId == 2 ? "r2" : "r1") + ")"));
}

// Works on its own copy, so the event passed in keeps the key.
json without(json event, const std::string& key) {
    event.erase(key);
    return event;
}

// The open left event id 1, so an event with id 1 is not newer and is ignored, although its data
// and revision differ. Without an expiry the June date stays while the update date moves to
// February. An event with a missing id or a revision of the wrong type changes nothing at all, not
// even the members that could be read.
INSTANTIATE_TEST_SUITE_P(
    Events, DocumentEventTest,
    ::testing::Values(
        EventCase{
            "EqualId", "document_updated", updateEvent(1, "r9", {{"n", 9}}), {}, {{"n", 1}}, 1, kJune, kJanuary, ""},
        EventCase{"HigherId",
                  "document_updated",
                  updateEvent(2, "r2", {{"n", 2}}),
                  {R"(updated(false,{"n":2},{"n":1}))"},
                  {{"n", 2}},
                  2,
                  kFebruary,
                  kFebruary,
                  ""},
        EventCase{"WithoutExpiry",
                  "document_updated",
                  without(updateEvent(2, "r2", {{"n", 2}}), "date_expires"),
                  {R"(updated(false,{"n":2},{"n":1}))"},
                  {{"n", 2}},
                  2,
                  kJune,
                  kFebruary,
                  ""},
        EventCase{"WithoutId",
                  "document_updated",
                  without(updateEvent(2, "r2", {{"n", 2}}), "id"),
                  {},
                  {{"n", 1}},
                  1,
                  kJune,
                  kJanuary,
                  "onRemoteEvent: Failed to parse UPDATE event: "},
        EventCase{"RevisionNotAText",
                  "document_updated",
                  with(updateEvent(2, "r2", {{"n", 2}}), {{"document_revision", 2}}),
                  {},
                  {{"n", 1}},
                  1,
                  kJune,
                  kJanuary,
                  "onRemoteEvent: Failed to parse UPDATE event: "},
        EventCase{"UnknownType",
                  "document_frobbed",
                  updateEvent(2, "r2", {{"n", 2}}),
                  {},
                  {{"n", 1}},
                  1,
                  kJune,
                  kJanuary,
                  "onRemoteEvent: Event of unknown type arrived: document_frobbed"}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

// The four ways a document learns that it is gone.
enum class Removal { Own, Event, SubscriptionNotFound, ReadNotFound };

class DocumentRemovalTest : public ZSDocumentTest, public ::testing::WithParamInterface<Removal> {
protected:
    // Brings the news of the removal in the given way and runs it to its end, so that the ways can
    // follow one another on the same document.
    void remove(Removal how) {
        switch (how) {
            case Removal::Own: {
                ResultWaiter<VoidResult> removed(document->removeDocument());
                executor->runPending();
                answer(204);
                ASSERT_TRUE(removed.arrived());
                EXPECT_TRUE(removed.wait()->success);
                break;
            }
            case Removal::Event:
                // Carries id 9, above the 1 of the open, and no data; the data told to the
                // observer is what the document has.
                document->onRemoteEvent("document_removed", {{"document_sid", "ET1"}, {"id", 9}}, true);
                break;
            case Removal::SubscriptionNotFound:
                // Status 404 is what marks the document as gone; the test also sends a 500, which
                // tells the observer nothing.
                document->onSubscriptionError(ZErrorInfo(404, 54404, "Subscription target not found"));
                break;
            case Removal::ReadNotFound: {
                // Only a lost mutation reads; the mutation itself then fails as well.
                ResultWaiter<DataResult> mutated(document->mutateData(incrementing(), nullptr));
                executor->runPending();
                // Three replies for one mutation: the POST loses, the read finds no document, and
                // the request after it is refused too. That last failure reaches the caller with
                // code 54100.
                answer(412);
                answer(404, serviceError(54100, "Document not found"));
                answer(404, serviceError(54100, "Document not found"));
                ASSERT_TRUE(mutated.arrived());
                EXPECT_EQ(mutated.wait()->error.code, 54100);
                break;
            }
        }
    }
};

TEST_P(DocumentRemovalTest, IsToldOnceWhicheverComesFirst) {
    open();
    // An error other than 404 comes first, to show that a failed subscription alone is not taken
    // for a removal.
    document->onSubscriptionError(ZErrorInfo(500, 54500, "Subscription failed"));
    EXPECT_TRUE(observer->calls().empty());

    const Removal first = GetParam();
    remove(first);
    EXPECT_THAT(observer->calls("removed"),
                ElementsAre(std::string("removed(") + (first == Removal::Own ? "true" : "false") + R"(,{"n":1}))"));
    // The other three ways follow on the document that is already gone. Each still runs its
    // requests and answers its caller, and only the observer hears no more.
    for (Removal then : {Removal::Own, Removal::Event, Removal::SubscriptionNotFound, Removal::ReadNotFound}) {
        if (then != first) remove(then);
    }
    EXPECT_EQ(observer->calls("removed").size(), 1u);
    // A removal changes nothing in the queue: later operations are still sent.
    document->setTtl(5);
    executor->runPending();
    // The last request is compared and not the whole list, because the number sent before depends
    // on which ways ran.
    EXPECT_EQ(requests().back(), "POST " + kUrl + R"( {"ttl":5})");
}

INSTANTIATE_TEST_SUITE_P(Triggers, DocumentRemovalTest,
                         ::testing::Values(Removal::Own, Removal::Event, Removal::SubscriptionNotFound,
                                           Removal::ReadNotFound));

TEST_F(ZSDocumentTest, AnActionPastItsDeadlineFailsAndIsToldToTheObservers) {
    // The one second given with the open is the limit that the write below runs into.
    open(described("r1", 1, {{"n", 1}}), milliseconds(1000));
    ResultWaiter<DataResult> written(document->setData({{"n", 2}}, nullptr));
    executor->runPending();
    // The write's request has had no reply. The executor's clock moves by exactly the limit, and
    // this already counts as past the deadline.
    executor->advance(milliseconds(1000));
    ASSERT_TRUE(written.arrived());
    EXPECT_EQ(errorText(written.wait()->error), "0,3,Command timeout reached");
    // Unlike the refusal of null data, which only its caller hears of, this failure is told to the
    // caller and the observer.
    EXPECT_THAT(observer->calls(), ElementsAre("error(0,3,Command timeout reached)"));
    EXPECT_TRUE(logged("processError: "));
}

TEST_F(ZSDocumentTest, AnActionIsDroppedWhenTheClientsExecutorIsGone) {
    open();
    // The client holds its executor; the document only weakly.
    client.reset();
    // Watches the executor without holding it; once the fixture's own pointer is gone, expired()
    // proves that the document does not keep it alive.
    std::weak_ptr<ManualExecutor> gone = executor;
    executor.reset();
    ASSERT_TRUE(gone.expired());
    ResultWaiter<DataResult> written(document->setData({{"n", 2}}, nullptr));
    // With no executor left to run anything, the result has to be there when setData() returns.
    ASSERT_TRUE(written.arrived());
    EXPECT_EQ(written.wait()->error.code, 2);
    EXPECT_TRUE(logged("Tessel IZSActivityExecutor"));
    EXPECT_TRUE(logged("Error creating activity: executor is destroyed!"));
}

}  // namespace
}  // namespace qrx::testing
