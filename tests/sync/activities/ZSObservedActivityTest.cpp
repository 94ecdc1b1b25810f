/*
 * Drives the document, stream and collection activities through shared rules, with tables of cases
 * supplying what differs between them. Each case holds a function that makes its activity from the
 * running fixture; a test queues the service's replies, makes and runs the activity, then runs the
 * retries and compares the recorded calls, the final state and the number of requests. Further
 * groups cover mutations with a stale revision, creations whose registry call throws, and empty
 * URLs. Queuing comes before running, and a retry shows up as an extra request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionContextFetchActivity.h"
#include "sync/activities/ZSCollectionContextUpdateActivity.h"
#include "sync/activities/ZSCollectionCreateActivity.h"
#include "sync/activities/ZSCollectionInsertActivity.h"
#include "sync/activities/ZSCollectionItemMutateActivity.h"
#include "sync/activities/ZSCollectionItemQueryActivity.h"
#include "sync/activities/ZSCollectionItemRemoveActivity.h"
#include "sync/activities/ZSCollectionItemUpdateActivity.h"
#include "sync/activities/ZSCollectionItemUpdateMetadataActivity.h"
#include "sync/activities/ZSCollectionMetadataUpdateActivity.h"
#include "sync/activities/ZSCollectionOpenActivity.h"
#include "sync/activities/ZSCollectionRemoveActivity.h"
#include "sync/activities/ZSDocumentCreateActivity.h"
#include "sync/activities/ZSDocumentMetadataUpdateActivity.h"
#include "sync/activities/ZSDocumentMutateActivity.h"
#include "sync/activities/ZSDocumentOpenActivity.h"
#include "sync/activities/ZSDocumentReadActivity.h"
#include "sync/activities/ZSDocumentRemoveActivity.h"
#include "sync/activities/ZSDocumentUpdateActivity.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/activities/ZSStreamCreateActivity.h"
#include "sync/activities/ZSStreamMetadataUpdateActivity.h"
#include "sync/activities/ZSStreamOpenActivity.h"
#include "sync/activities/ZSStreamPublishActivity.h"
#include "sync/activities/ZSStreamRemoveActivity.h"
#include "sync/core/collectionMetadata.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

// The rules every activity follows, shown on each document, stream, list and
// map activity: retried statuses, an unexpected status, a gone observer and a
// throwing callback.
namespace qrx::testing {
namespace {

// Shared by the update and mutate cases of documents and collection items. It carries no data,
// because those activities report the data they sent.
const std::string kMutatedReply = R"({"revision":"2","last_event_id":4})";

// Where an activity reports a failure: a publish runs beside the queue and
// reports without its activity id.
struct ErrorReport {
    // These defaults hold for each row of the tables except publish, which ends with its own
    // callback and an id of 0.
    std::string callback = "onErrorOccurred";
    int activityId = ActivityTest::kActivityId;
};

// One activity together with the exchange it should have with the service and the calls that
// follow. The method and URL describe the request as sent, so the URL includes any query that the
// activity adds to the address it was given.
struct ActivityCase {
    std::string name;
    // A function and not a finished activity, because the tables are built before a fixture
    // exists, and each test needs a new activity tied to its own context and observer.
    std::function<std::shared_ptr<ZSCoreDataActivity>(ActivityTest&)> make;
    int16_t method;
    std::string url;
    int acceptedStatus;
    // Must be complete enough for the activity to read, since the rules expect this reply to end
    // in success. It is empty where the body is not needed, as for the removals of whole entities.
    std::string acceptedBody;
    // What a successful reply reports, in order.
    std::vector<std::string> outcome;
    ErrorReport error = {};
};

// Names the case in failure messages, where GoogleTest would otherwise dump the bytes of the
// struct.
void PrintTo(const ActivityCase& c, std::ostream* os) { *os << c.name; }

// The table is a local static, so it is built once, on the first call, and the returned reference
// stays valid.
const std::vector<ActivityCase>& documentCases() {
    static const std::vector<ActivityCase> all = {
        {"create",
         [](ActivityTest& t) {
             // The reply below repeats neither the data nor the unique name, and creation still
             // succeeds without them.
             return t.make<ZSDocumentCreateActivity>(nlohmann::json{{"a", 1}}, std::string("doc"), std::nullopt,
                                                     nullptr);
         },
         ZNHttpMethod::POST,
         kDocumentsUrl,
         201,
         R"({"sid":"ET1","url":")" + kDocumentUrl + R"(","revision":"1","last_event_id":3})",
         {"onEntityCreated", "onDocumentOpened"}},
        {"open",
         [](ActivityTest& t) { return t.make<ZSDocumentOpenActivity>("doc"); },
         ZNHttpMethod::GET,
         kDocumentsUrl + "/doc",
         200,
         R"({"sid":"ET1","url":")" + kDocumentUrl + R"(","revision":"1","last_event_id":3,"data":{}})",
         {"onEntityOpened", "onDocumentOpened"}},
        {"remove",
         [](ActivityTest& t) { return t.make<ZSDocumentRemoveActivity>(kDocumentUrl); },
         ZNHttpMethod::DELETE,
         kDocumentUrl,
         204,
         "",
         {"onDocumentRemoved"}},
        {"metadata update",
         [](ActivityTest& t) {
             return t.make<ZSDocumentMetadataUpdateActivity>(kDocumentUrl, std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kDocumentUrl,
         200,
         "{}",
         {"onMetadataUpdated"}},
        {"update",
         [](ActivityTest& t) {
             return t.make<ZSDocumentUpdateActivity>(kDocumentUrl, nlohmann::json{{"a", 2}}, nullptr);
         },
         ZNHttpMethod::POST,
         kDocumentUrl,
         200,
         kMutatedReply,
         {"onDocumentUpdated"}},
        {"read",
         [](ActivityTest& t) { return t.make<ZSDocumentReadActivity>(kDocumentUrl); },
         ZNHttpMethod::GET,
         kDocumentUrl,
         200,
         R"({"sid":"ET1","revision":"2","last_event_id":4,"data":{}})",
         {"onDocumentRead"}},
        {"mutate",
         [](ActivityTest& t) {
             return t.make<ZSDocumentMutateActivity>(kDocumentUrl, nlohmann::json{{"a", 3}}, nullptr, "1");
         },
         ZNHttpMethod::POST,
         kDocumentUrl,
         200,
         kMutatedReply,
         {"onMutationSucceeded"}},
    };
    return all;
}

// Holds the activities that address a whole collection, plus the item query. Those that address a
// single item or the context are in collectionItemCases.
const std::vector<ActivityCase>& collectionCases() {
    static const std::vector<ActivityCase> all = {
        {"create",
         [](ActivityTest& t) {
             // The first argument chooses the kind of collection: 1 posts to the lists address
             // here, while 2 in the open case goes to the maps address.
             return t.make<ZSCollectionCreateActivity>(1, std::string("list"), std::nullopt, std::nullopt, nullptr);
         },
         ZNHttpMethod::POST,
         kListsUrl,
         201,
         "{" + describedCollection() + "}",
         {"onEntityCreated", "onCollectionOpened"}},
        {"open",
         [](ActivityTest& t) { return t.make<ZSCollectionOpenActivity>(2, "map", 1); },
         ZNHttpMethod::GET,
         kMapsUrl + "/map?Include=items",
         200,
         "{" + describedCollection(R"("url":"u","items":[])") + "}",
         {"onEntityOpened", "onCollectionOpened"}},
        {"remove",
         [](ActivityTest& t) { return t.make<ZSCollectionRemoveActivity>(kListUrl); },
         ZNHttpMethod::DELETE,
         kListUrl,
         200,
         "",
         {"onCollectionRemoved"}},
        {"metadata update",
         [](ActivityTest& t) {
             return t.make<ZSCollectionMetadataUpdateActivity>(kListUrl, std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kListUrl,
         200,
         "{}",
         {"onMetadataUpdated"}},
        {"item query",
         [](ActivityTest& t) {
             // The arguments can be followed into the query below: ascending order gives
             // Order=asc, 10 gives PageSize=10, the item index 4 gives From=4, and the final true
             // gives Bounds=inclusive.
             return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSQueryOrder::Ascending, 10,
                                                          ZSItemId::forIndex(4), true);
         },
         ZNHttpMethod::GET,
         kItemsUrl + "?Order=asc&PageSize=10&Bounds=inclusive&From=4",
         200,
         R"({"items":[],"meta":{}})",
         {"onCollectionItemsQueried"}},
    };
    return all;
}

// Create and open share this reply, and the creation rules further down use it again. Besides the
// sid and url it has the messages link, the address to which a publish posts.
const std::string kStreamReply =
    R"({"sid":"TO1","url":")" + kStreamUrl + R"(","links":{"messages":")" + kMessagesUrl + R"("}})";

// Publish is the odd one out in this table: it is the row that sets the error member, as its
// failures arrive through another callback.
const std::vector<ActivityCase>& streamCases() {
    static const std::vector<ActivityCase> all = {
        {"create",
         [](ActivityTest& t) {
             return t.make<ZSStreamCreateActivity>(std::string("s"), std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kStreamsUrl,
         201,
         kStreamReply,
         {"onEntityCreated", "onStreamOpened"}},
        {"open",
         [](ActivityTest& t) { return t.make<ZSStreamOpenActivity>("s"); },
         ZNHttpMethod::GET,
         kStreamsUrl + "/s",
         200,
         kStreamReply,
         {"onEntityOpened", "onStreamOpened"}},
        {"remove",
         [](ActivityTest& t) { return t.make<ZSStreamRemoveActivity>(kStreamUrl); },
         ZNHttpMethod::DELETE,
         kStreamUrl,
         204,
         "",
         {"onStreamRemoved"}},
        {"metadata update",
         [](ActivityTest& t) {
             return t.make<ZSStreamMetadataUpdateActivity>(kStreamUrl, std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kStreamUrl,
         200,
         "{}",
         {"onMetadataUpdated"}},
        {"publish",
         [](ActivityTest& t) {
             // Nothing keeps hold of this promise, so these rules judge a publish by its observer
             // calls and its state, not by what the promise yields.
             return t.make<ZSStreamPublishActivity>(kMessagesUrl, nlohmann::json{{"x", 1}},
                                                    ZSStreamPublishActivity::PublishPromise(t.executor));
         },
         ZNHttpMethod::POST,
         kMessagesUrl,
         201,
         R"({"sid":"IM1"})",
         {"onMessagePublished"},
         {"onOutOfBandError", 0}},
    };
    return all;
}

// Ends in the same index, 5, that the cases below pass as ZSItemId::forIndex(5).
const std::string kItemUrl = kItemsUrl + "/5";

// The two context cases show the kind of collection twice: kind 1 asks for Metadata=list and finds
// the revision under "list" in the reply, and kind 2 does the same with "map". The item replies
// have their revision and event id at the top level instead.
const std::vector<ActivityCase>& collectionItemCases() {
    static const std::vector<ActivityCase> all = {
        {"context fetch",
         [](ActivityTest& t) { return t.make<ZSCollectionContextFetchActivity>(1, kContextUrl); },
         ZNHttpMethod::GET,
         kContextUrl + "?Metadata=list",
         200,
         R"({"data":{},"list":{"revision":"2","last_event_id":4}})",
         {"onCollectionContextFetched"}},
        {"context update",
         [](ActivityTest& t) {
             // Kind 2, so the reply must use the "map" member; the fetch above uses kind 1 and
             // "list".
             return t.make<ZSCollectionContextUpdateActivity>(2, kContextUrl, nlohmann::json{{"a", 1}});
         },
         ZNHttpMethod::POST,
         kContextUrl + "?Metadata=map",
         200,
         R"({"map":{"revision":"2","last_event_id":4}})",
         {"onCollectionContextUpdated"}},
        {"insert",
         [](ActivityTest& t) {
             // The item id is left empty because the service assigns the position: the index 5
             // arrives in the reply, and the request goes to the items address itself.
             return t.make<ZSCollectionInsertActivity>(1, kItemsUrl, ZSItemId(), nlohmann::json{{"a", 1}}, nullptr);
         },
         ZNHttpMethod::POST,
         kItemsUrl,
         201,
         R"({"index":5,"revision":"2","last_event_id":4})",
         {"onCollectionItemAdded"}},
        {"item remove",
         [](ActivityTest& t) { return t.make<ZSCollectionItemRemoveActivity>(ZSItemId::forIndex(5), kItemUrl); },
         ZNHttpMethod::DELETE,
         kItemUrl,
         200,
         R"({"last_event_id":4})",
         {"onCollectionItemRemoved"}},
        {"item metadata update",
         [](ActivityTest& t) {
             return t.make<ZSCollectionItemUpdateMetadataActivity>(ZSItemId::forIndex(5), kItemUrl,
                                                                   std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kItemUrl,
         200,
         "{}",
         {"onCollectionItemMetadataUpdated"}},
        {"item update",
         [](ActivityTest& t) {
             // Update and mutate take the URL first and the item id second, the reverse of the
             // remove and metadata update cases above.
             return t.make<ZSCollectionItemUpdateActivity>(kItemUrl, ZSItemId::forIndex(5), nlohmann::json{{"a", 2}},
                                                           nullptr);
         },
         ZNHttpMethod::POST,
         kItemUrl,
         200,
         kMutatedReply,
         {"onCollectionItemUpdated"}},
        {"item mutate",
         [](ActivityTest& t) {
             return t.make<ZSCollectionItemMutateActivity>(kItemUrl, ZSItemId::forIndex(5), nlohmann::json{{"a", 3}},
                                                           nullptr, "1");
         },
         ZNHttpMethod::POST,
         kItemUrl,
         200,
         kMutatedReply,
         {"onMutationSucceeded"}},
    };
    return all;
}

// GoogleTest accepts only letters, digits and underscores in these names, so "metadata update"
// becomes "metadata_update". Names must also be unique within one instantiation.
std::string caseName(const ::testing::TestParamInfo<ActivityCase>& info) {
    std::string name = info.param.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    return name;
}

// Runs each rule below once for every row of the four tables, on a new fixture each time.
class ActivityRules : public ActivityTest, public ::testing::WithParamInterface<ActivityCase> {
protected:
    // The body is left open as nullopt, since a row states only the method and URL. MutationRules,
    // by contrast, names the exact body.
    FakeTesselService::Expected expected() const { return {GetParam().method, GetParam().url, std::nullopt}; }
    Reply accepted() const { return Reply::respond(GetParam().acceptedStatus, GetParam().acceptedBody); }
};

// Both 503 and 429 lead to another attempt, even though their bodies hold a code and a message
// that could have been reported. The third reply is the accepted one, so the calls must match
// those of an undisturbed run.
TEST_P(ActivityRules, RetriedStatusesReportNothingAndRebuildTheRequest) {
    service->enqueue(Reply::respond(503, R"({"code":20503,"message":"busy"})"), expected());
    service->enqueue(Reply::respond(429, R"({"code":20429,"message":"slow down"})"), expected());
    service->enqueue(accepted(), expected());
    auto activity = GetParam().make(*this);
    run(activity);
    // Checked between the first run and the retries, to show that the 503 was kept from the
    // observer as it happened and not merely replaced later.
    EXPECT_TRUE(calls->names().empty());
    runRetries();

    EXPECT_EQ(calls->names(), GetParam().outcome);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    const auto sent = service->sent();
    ASSERT_EQ(sent.size(), 3u);
    std::set<std::string> requestIds;
    // A set drops duplicates, so three entries mean that no request id was used twice.
    for (const auto& request : sent) requestIds.insert(request.headers.find("Zelkor-Request-Id")->second);
    EXPECT_EQ(requestIds.size(), 3u) << "each attempt is crafted anew";
    // The activity must keep its input intact across attempts: had the first one moved the data
    // out, the third body would differ.
    EXPECT_EQ(sent[0].body, sent[2].body);
}

// The status comes from the reply, the code and message from its JSON body. The retries are run
// too, so one request and one call show that a 404 is final.
TEST_P(ActivityRules, AnUnexpectedStatusIsOneErrorFromTheService) {
    service->enqueue(Reply::respond(404, R"({"code":54007,"message":"Not found"})"), expected());
    auto activity = GetParam().make(*this);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, GetParam().error.callback);
    EXPECT_EQ(made[0].activityId, GetParam().error.activityId);
    EXPECT_EQ(made[0].error.status, 404);
    EXPECT_EQ(made[0].error.code, 54007);
    EXPECT_EQ(made[0].error.message, "Not found");
    EXPECT_EQ(service->sentCount(), 1u);
    EXPECT_TRUE(activity->isFinished());
}

TEST_P(ActivityRules, AGoneObserverHearsNothingAndTheResultStays) {
    service->enqueue(accepted(), expected());
    auto activity = GetParam().make(*this);
    // The observer goes away after the activity was made and before it runs, so the activity
    // cannot be what keeps it alive.
    observer.reset();
    run(activity);
    runRetries();

    // The registry's onEntityCreated and onEntityOpened may still be recorded, as they do not go
    // through the observer. For an activity that makes no such call the list is empty and the loop
    // checks nothing.
    for (const std::string& name : calls->names()) EXPECT_THAT(name, ::testing::StartsWith("onEntity"));
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(service->sentCount(), 1u);
}

TEST_P(ActivityRules, AThrowingResultCallbackChangesNoResult) {
    service->enqueue(accepted(), expected());
    // Would let a mistaken second attempt succeed quietly, which the request count below would
    // then reveal.
    service->setDefaultReply(accepted());
    observer->throwFromResults = true;
    auto activity = GetParam().make(*this);
    run(activity);
    runRetries();

    // The calls are recorded even though they throw, and no error callback joins them.
    EXPECT_EQ(calls->names(), GetParam().outcome);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(service->sentCount(), 1u);
    // The exception must neither skip the activity's completion nor cause a second one.
    EXPECT_EQ(context->finished.count(), 1);
}

// The prefix becomes part of each test name, so rows called "create" or "open" can occur in
// several tables without clashing.
INSTANTIATE_TEST_SUITE_P(DocumentActivities, ActivityRules, ::testing::ValuesIn(documentCases()), caseName);
INSTANTIATE_TEST_SUITE_P(StreamActivities, ActivityRules, ::testing::ValuesIn(streamCases()), caseName);
INSTANTIATE_TEST_SUITE_P(CollectionActivities, ActivityRules, ::testing::ValuesIn(collectionCases()), caseName);
INSTANTIATE_TEST_SUITE_P(CollectionItemActivities, ActivityRules, ::testing::ValuesIn(collectionItemCases()), caseName);

// A mutation sends the revision it was made from. One the service refused for
// a stale revision is the observer's to start again: the one callback outside
// the guard, so what it throws makes the reply a retry.
struct MutationCase {
    // Doubles as the test name and as the prefix looked for in the log, so it must be the exact
    // class name.
    std::string name;
    std::function<std::shared_ptr<ZSCoreDataActivity>(ActivityTest&)> make;
    std::string url;
};

void PrintTo(const MutationCase& c, std::ostream* os) { *os << c.name; }

// Fixture for the rules that document and collection item mutations share. Both cases send the
// same data and revision, so one expected body fits them.
class MutationRules : public ActivityTest, public ::testing::WithParamInterface<MutationCase> {
protected:
    // The exact body shows that neither the metadata of -1 in one case nor the null metadata in
    // the other adds a member.
    FakeTesselService::Expected expected() const {
        return {ZNHttpMethod::POST, GetParam().url, std::string(R"({"data":{"n":2}})")};
    }
};

// The revision "abc" goes out in quotes, the form HTTP prescribes for an entity tag. The reply
// brings the new revision "abd" but no data, so the reported {"n":2} can only be what the activity
// itself sent.
TEST_P(MutationRules, SendsTheRevisionInIfMatchAndReportsWhatWasSent) {
    service->enqueue(
        Reply::respond(200, R"({"revision":"abd","last_event_id":6,"date_updated":"2020-01-02T03:04:05Z"})"),
        expected());
    run(GetParam().make(*this));

    const auto sent = service->sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].headers.count("If-Match"), 1u);
    EXPECT_EQ(sent[0].headers.find("If-Match")->second, "\"abc\"");
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onMutationSucceeded");
    EXPECT_EQ(made[0].data, (nlohmann::json{{"n", 2}}));
    EXPECT_EQ(made[0].revision, "abd");
    EXPECT_EQ(made[0].lastEventId, 6);
    EXPECT_EQ(made[0].dateUpdated, int64_t{1577934245});
}

// A 412 is no error here: the observer gets a single request to retry, the activity counts as
// succeeded, and it sends nothing more by itself, even when the retries are run.
TEST_P(MutationRules, APreconditionFailureOnlyAsksForARetry) {
    service->enqueue(Reply::respond(412, R"({"code":54103,"message":"Revision mismatch"})"), expected());
    auto activity = GetParam().make(*this);
    run(activity);
    runRetries();

    EXPECT_EQ(calls->names(), std::vector<std::string>{"onMutationNeedsRetry"});
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(service->sentCount(), 1u);
}

// The observer throws from both callbacks, with different effects. After the 412 the exception
// causes a second request; after the 200 it is contained, and the activity still ends as
// succeeded.
TEST_P(MutationRules, AThrowingRetryCallbackSendsTheMutationAgain) {
    service->enqueue(Reply::respond(412), expected());
    service->enqueue(Reply::respond(200, R"({"revision":"abd","last_event_id":6})"), expected());
    observer->throwFromResults = true;
    auto activity = GetParam().make(*this);
    run(activity);
    runRetries();

    EXPECT_EQ(calls->names(), (std::vector<std::string>{"onMutationNeedsRetry", "onMutationSucceeded"}));
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    capture.sync();
    EXPECT_TRUE(capture.contains(GetParam().name + " | Exception: observer broke"));
}

INSTANTIATE_TEST_SUITE_P(Mutations, MutationRules,
                         ::testing::Values(MutationCase{"ZSDocumentMutateActivity",
                                                        [](ActivityTest& t) {
                                                            // The data and revision must agree with the body and
                                                            // header expected by MutationRules; the same goes
                                                            // for the item mutation below.
                                                            return t.make<ZSDocumentMutateActivity>(
                                                                kDocumentUrl, nlohmann::json{{"n", 2}},
                                                                std::make_shared<ZSObjectMetadata>(-1), "abc");
                                                        },
                                                        kDocumentUrl},
                                           MutationCase{"ZSCollectionItemMutateActivity",
                                                        [](ActivityTest& t) {
                                                            // The item is addressed by a key here, so the URL
                                                            // ends in that key, not in an index.
                                                            return t.make<ZSCollectionItemMutateActivity>(
                                                                kItemsUrl + "/k", ZSItemId::forKey("k"),
                                                                nlohmann::json{{"n", 2}}, nullptr, "abc");
                                                        },
                                                        kItemsUrl + "/k"}),
                         [](const ::testing::TestParamInfo<MutationCase>& info) { return info.param.name; });

// The entity exists once the service answered 201: whatever fails after that,
// the registry included, sends no create again.
struct CreationCase {
    // Becomes the test name as it stands, so it may hold only letters, digits and underscores.
    std::string name;
    std::function<std::shared_ptr<ZSCoreDataActivity>(ActivityTest&)> make;
    std::string acceptedBody;
    // Text of the local failure expected right after the registry's call.
    std::string failure;
    // What follows the registry's call and the failure.
    std::vector<std::string> rest;
    // Whether the failure ends the activity as done, the service's entity
    // being all its action waits for.
    bool endsDone;
    // Looked for as part of the log, so it need not be a whole line.
    std::string logLine;
};

void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

// Fixture for the three create activities, each run with a registry that throws.
class CreationRules : public ActivityTest, public ::testing::WithParamInterface<CreationCase> {};

// The reply itself can be read; the fault is raised by the registry while it is being handled. One
// request in total shows that the failure is not retried, and the state shows whether the activity
// still counts as succeeded.
TEST_P(CreationRules, AnyFailureAfterTheServiceCreatedTheEntityIsNoRetry) {
    service->enqueue(Reply::respond(201, GetParam().acceptedBody));
    // Without this a second create would have no reply prepared for it; with it, such a request
    // would go through and be counted.
    service->setDefaultReply(Reply::respond(201, GetParam().acceptedBody));
    registry->throwOnCreated = true;
    auto activity = GetParam().make(*this);
    run(activity);
    runRetries();

    EXPECT_EQ(service->sentCount(), 1u);
    EXPECT_TRUE(activity->isFinished());
    EXPECT_EQ(activity->getState() == ZSCoreDataActivity::kSucceeded, GetParam().endsDone);
    const auto made = calls->calls();
    // Two calls are fixed, the registry's and the local failure, and the rest depends on the case:
    // a document makes 2 + 1 = 3, a collection 2 + 0 = 2. The assertion also guards the indexing
    // below.
    ASSERT_EQ(made.size(), 2u + GetParam().rest.size());
    EXPECT_EQ(made[0].name, "onEntityCreated");
    expectError(made[1], localFailure(GetParam().failure));
    for (size_t i = 0; i < GetParam().rest.size(); ++i) EXPECT_EQ(made[2 + i].name, GetParam().rest[i]);
    capture.sync();
    EXPECT_TRUE(capture.contains(GetParam().logLine));
}

// Document and stream creation end as failed, with a second error after the local one. Collection
// creation reports just the local failure and ends as succeeded. The longer document reply also
// has a date with a fraction of a second and data that was never sent, and reading it must get as
// far as the registry for the expected log line to appear.
INSTANTIATE_TEST_SUITE_P(
    Creations, CreationRules,
    ::testing::Values(
        CreationCase{"ZSDocumentCreateActivity",
                     [](ActivityTest& t) {
                         // Null data and no options are enough for a create; the outcome is
                         // decided by the reply and the registry.
                         return t.make<ZSDocumentCreateActivity>(nlohmann::json(), std::nullopt, std::nullopt, nullptr);
                     },
                     R"({"sid":"ET1","url":")" + kDocumentUrl +
                         R"(","revision":"1","last_event_id":3,"date_expires":"2040-06-30T12:00:00Z",)"
                         R"("date_updated":"2020-01-02T03:04:05.250Z","data":{"other":true},"unique_name":"x"})",
                     "Failed parsing document create response",
                     {"onErrorOccurred"},
                     false,
                     "failed parsing response: registry broke"},
        CreationCase{"ZSStreamCreateActivity",
                     [](ActivityTest& t) { return t.make<ZSStreamCreateActivity>(std::nullopt, nullptr); },
                     kStreamReply,
                     "Failed parsing stream create response",
                     {"onErrorOccurred"},
                     false,
                     "failed parsing response: registry broke"},
        CreationCase{"ZSCollectionCreateActivity",
                     [](ActivityTest& t) {
                         // Kind 1 again, a list, this time without a unique name.
                         return t.make<ZSCollectionCreateActivity>(1, std::nullopt, std::nullopt, std::nullopt,
                                                                   nullptr);
                     },
                     "{" + describedCollection() + "}",
                     "Failed parsing collection create response",
                     {},
                     true,
                     "ZSCollectionCreateActivity | Exception: registry broke"}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// An activity given an empty URL fails while crafting, in its own words, and
// sends nothing.
struct CraftingCase {
    // Serves as the test name, so each activity appears once in this list.
    std::string name;
    std::function<std::shared_ptr<ZSCoreDataActivity>(ActivityTest&)> make;
    // The wording differs from one activity to the next, so it is given in full and not built from
    // the name.
    std::string failure;
};

void PrintTo(const CraftingCase& c, std::ostream* os) { *os << c.name; }

// Fixture for activities that receive their address from the caller and must notice that it is
// empty.
class CraftingRules : public ActivityTest, public ::testing::WithParamInterface<CraftingCase> {};

// No reply is queued, because the activity must fail before it reaches the service. The single
// call is a local failure, with no service error behind it.
TEST_P(CraftingRules, AnEmptyUrlFailsTheCrafting) {
    run(GetParam().make(*this));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    expectError(made[0], localFailure(GetParam().failure));
    EXPECT_EQ(service->sentCount(), 0u);
}

// The other arguments are mostly ordinary ones, such as a valid item id and data, so that the
// empty URL is what stops the request. An activity added here needs its own failure text.
INSTANTIATE_TEST_SUITE_P(
    EmptyUrls, CraftingRules,
    ::testing::Values(
        CraftingCase{"ZSCollectionContextFetchActivity",
                     [](ActivityTest& t) { return t.make<ZSCollectionContextFetchActivity>(1, ""); },
                     "Failed crafting collection context fetch request"},
        CraftingCase{"ZSCollectionItemMutateActivity",
                     [](ActivityTest& t) {
                         // The URL comes first and is the empty argument; the key, data and
                         // revision are all filled in.
                         return t.make<ZSCollectionItemMutateActivity>("", ZSItemId::forKey("k"), nlohmann::json(1),
                                                                       nullptr, "abc");
                     },
                     "Failed crafting collection item mutation request"},
        CraftingCase{"ZSCollectionItemRemoveActivity",
                     [](ActivityTest& t) { return t.make<ZSCollectionItemRemoveActivity>(ZSItemId::forIndex(5), ""); },
                     "Failed crafting collection item remove request"},
        CraftingCase{"ZSCollectionItemUpdateActivity",
                     [](ActivityTest& t) {
                         return t.make<ZSCollectionItemUpdateActivity>("", ZSItemId::forIndex(5), nlohmann::json(1),
                                                                       nullptr);
                     },
                     "Failed crafting collection item update request"},
        CraftingCase{"ZSCollectionItemUpdateMetadataActivity",
                     [](ActivityTest& t) {
                         // Here the id comes first and the empty URL second.
                         return t.make<ZSCollectionItemUpdateMetadataActivity>(ZSItemId::forKey("k"), "", nullptr);
                     },
                     "Failed crafting item metadata update request"},
        CraftingCase{"ZSCollectionMetadataUpdateActivity",
                     [](ActivityTest& t) {
                         return t.make<ZSCollectionMetadataUpdateActivity>("", std::make_shared<ZSListMetadata>(60));
                     },
                     "Failed crafting metadata updated request for collection"},
        CraftingCase{"ZSDocumentMetadataUpdateActivity",
                     [](ActivityTest& t) { return t.make<ZSDocumentMetadataUpdateActivity>("", nullptr); },
                     "Failed crafting document update metadata request"},
        CraftingCase{"ZSStreamMetadataUpdateActivity",
                     [](ActivityTest& t) { return t.make<ZSStreamMetadataUpdateActivity>("", nullptr); },
                     "Failed crafting stream update metadata request"},
        CraftingCase{"ZSStreamRemoveActivity", [](ActivityTest& t) { return t.make<ZSStreamRemoveActivity>(""); },
                     "Failed crafting stream remove request"}),
    [](const ::testing::TestParamInfo<CraftingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qrx::testing
