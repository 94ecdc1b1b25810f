/*
 * Applies one set of checks to many kinds of activity, so that they keep the same behaviour
 * towards the service and the observer. A RuleCase describes an activity by a factory, the request
 * it should send, an accepted reply and the callbacks expected from it. RuleChecks holds the
 * checks, written against whichever fixture the case names. Two parameterized suites, one for
 * streams and one for collections, tie the case tables to those checks, so a new activity needs
 * only a new table entry.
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
#include "sync/activities/ZSCollectionInsertActivity.h"
#include "sync/activities/ZSCollectionItemMutateActivity.h"
#include "sync/activities/ZSCollectionItemRemoveActivity.h"
#include "sync/activities/ZSCollectionItemUpdateActivity.h"
#include "sync/activities/ZSCollectionItemUpdateMetadataActivity.h"
#include "sync/activities/ZSStreamCreateActivity.h"
#include "sync/activities/ZSStreamMetadataUpdateActivity.h"
#include "sync/activities/ZSStreamOpenActivity.h"
#include "sync/activities/ZSStreamPublishActivity.h"
#include "sync/activities/ZSStreamRemoveActivity.h"
#include "tests/sync/activities/ActivityHarness.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

// The rules every activity follows, shown on each stream activity and on the
// context and item activities of lists and maps: retried statuses, an
// unexpected status, a gone observer and a throwing callback.
namespace qrx::testing {
namespace {

// One activity as the checks see it. The fixture is a template parameter because stream and
// collection activities are built by different harnesses.
template <typename Fixture>
struct RuleCase {
    std::string name;
    // A factory and not a finished activity: the table exists before any test does, and the
    // activity needs the fixture of the running test.
    std::function<std::shared_ptr<ZSCoreDataActivity>(Fixture&)> make;
    int16_t method;
    std::string url;
    // The status and body must be ones the activity really accepts, since three of the four checks
    // expect it to end as succeeded.
    int acceptedStatus;
    std::string acceptedBody;
    // What a successful reply reports, in order.
    std::vector<std::string> outcome;
    // Where a failure is reported.
    std::string errorCallback = "onErrorOccurred";
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its output
// instead of the raw bytes of the struct.
template <typename Fixture>
void PrintTo(const RuleCase<Fixture>& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so "metadata update"
// becomes "metadata_update". Names must also stay unique within a table.
template <typename Fixture>
std::string caseName(const ::testing::TestParamInfo<RuleCase<Fixture>>& info) {
    std::string name = info.param.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    return name;
}

// Each check runs on a test of a suite derived from the case's fixture.
template <typename Fixture>
class RuleChecks {
public:
    using Reply = FakeTesselService::Reply;

    // Both arguments are kept as references, so the object may not outlive the running test; the
    // suites below build a new one for each check.
    RuleChecks(Fixture& test, const RuleCase<Fixture>& c) : t(test), c(c) {}

    void retriedStatusesReportNothingAndRebuildTheRequest() {
        // Two different retried statuses come before the accepted reply, so the activity needs
        // three attempts, and each is compared with the same method and url.
        t.service->enqueue(Reply::respond(503, R"({"code":20503,"message":"busy"})"), expected());
        t.service->enqueue(Reply::respond(429, R"({"code":20429,"message":"slow down"})"), expected());
        t.service->enqueue(accepted(), expected());
        auto activity = c.make(t);
        t.run(activity);
        // The first attempt ended in 503. That must stay silent, error body or not, because the
        // outcome is still open.
        EXPECT_TRUE(t.calls->names().empty());
        t.runRetries();

        EXPECT_EQ(t.calls->names(), c.outcome);
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
        const auto sent = t.service->sent();
        ASSERT_EQ(sent.size(), 3u);
        std::set<std::string> requestIds;
        // The header must be present on every attempt, as the result of find is dereferenced
        // without a test. Three distinct ids in the set mean that no attempt reused an earlier
        // request.
        for (const auto& request : sent) requestIds.insert(request.headers.find("Zelkor-Request-Id")->second);
        EXPECT_EQ(requestIds.size(), 3u) << "each attempt is crafted anew";
        // Crafting anew must not change the content: the first and the last attempt carry the same
        // body.
        EXPECT_EQ(sent[0].body, sent[2].body);
    }

    void anUnexpectedStatusIsOneErrorFromTheService() {
        t.service->enqueue(Reply::respond(404, R"({"code":54007,"message":"Not found"})"), expected());
        auto activity = c.make(t);
        t.run(activity);
        // 404 is not retried, so this must neither send a request nor add a second error; both
        // counts below stay at 1.
        t.runRetries();

        const auto made = t.calls->calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].name, c.errorCallback);
        EXPECT_EQ(made[0].error.status, 404);
        EXPECT_EQ(made[0].error.code, 54007);
        // Status, code and message all come from the service's reply, not from a general text of
        // the activity.
        EXPECT_EQ(made[0].error.message, "Not found");
        EXPECT_EQ(t.service->sentCount(), 1u);
        EXPECT_TRUE(activity->isFinished());
    }

    void aGoneObserverHearsNothingAndTheResultStays() {
        t.service->enqueue(accepted(), expected());
        auto activity = c.make(t);
        // The activity is built while the observer still exists and loses it before running, as
        // when the owner goes away in between.
        t.observer.reset();
        t.run(activity);
        t.runRetries();

        // Registry callbacks start with "onEntity" and may still arrive, since the registry is
        // alive; a name with another start would have come from the observer.
        for (const std::string& name : t.calls->names()) EXPECT_THAT(name, ::testing::StartsWith("onEntity"));
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
        EXPECT_EQ(t.service->sentCount(), 1u);
    }

    void aThrowingResultCallbackChangesNoResult() {
        t.service->enqueue(accepted(), expected());
        // If the exception were taken for a failed attempt, the resend would be accepted as well,
        // and only the counts below would give it away.
        t.service->setDefaultReply(accepted());
        t.observer->throwFromResults = true;
        auto activity = c.make(t);
        t.run(activity);
        t.runRetries();

        // The calls are the same as without the exception, so a throw neither cuts the sequence
        // short nor adds an error callback.
        EXPECT_EQ(t.calls->names(), c.outcome);
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
        EXPECT_EQ(t.service->sentCount(), 1u);
        // The activity must still be reported as finished to its context, and only once, although
        // the callback threw.
        EXPECT_EQ(t.context->finished.count(), 1);
    }

private:
    // The expected body is left open because a RuleCase does not describe one; the bodies are
    // checked in the tests of the single activities.
    FakeTesselService::Expected expected() const { return {c.method, c.url, std::nullopt}; }
    Reply accepted() const { return Reply::respond(c.acceptedStatus, c.acceptedBody); }

    Fixture& t;
    const RuleCase<Fixture>& c;
};

using StreamCase = RuleCase<StreamActivityTest>;

// Shared by create and open, whose replies have the same shape; unique_name and date_expires may
// be missing.
const std::string kStreamReply =
    R"({"sid":"TO1","url":")" + kStreamUrl + R"(","links":{"messages":")" + kMessagesUrl + R"("}})";

// The table is built on the first call and lives until the program ends. The fields of an entry
// are positional, so their order must match RuleCase.
const std::vector<StreamCase>& streamCases() {
    static const std::vector<StreamCase> all = {
        {"create",
         [](StreamActivityTest& t) {
             return t.make<ZSStreamCreateActivity>(std::string("s"), std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kStreamsUrl,
         201,
         kStreamReply,
         {"onEntityCreated", "onStreamOpened"}},
        {"open",
         [](StreamActivityTest& t) { return t.make<ZSStreamOpenActivity>("s"); },
         ZNHttpMethod::GET,
         kStreamsUrl + "/s",
         200,
         kStreamReply,
         {"onEntityOpened", "onStreamOpened"}},
        {"remove",
         [](StreamActivityTest& t) { return t.make<ZSStreamRemoveActivity>(kStreamUrl); },
         ZNHttpMethod::DELETE,
         kStreamUrl,
         204,
         "",
         {"onStreamRemoved"}},
        {"metadata update",
         [](StreamActivityTest& t) {
             return t.make<ZSStreamMetadataUpdateActivity>(kStreamUrl, std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kStreamUrl,
         200,
         "{}",
         {"onMetadataUpdated"}},
        {"publish",
         [](StreamActivityTest& t) {
             // No future is taken from this promise, as the rules look only at the observer; the
             // caller's side has its own tests.
             return t.make<ZSStreamPublishActivity>(kMessagesUrl, nlohmann::json{{"x", 1}},
                                                    ZSStreamPublishActivity::PublishPromise(t.executor));
         },
         ZNHttpMethod::POST,
         kMessagesUrl,
         201,
         R"({"sid":"IM1"})",
         {"onMessagePublished"},
         "onOutOfBandError"},
    };
    return all;
}

// The base fixture is not parameterized itself, so the parameter comes in through
// WithParamInterface and the harness stays usable for plain tests.
class StreamActivityRules : public StreamActivityTest, public ::testing::WithParamInterface<StreamCase> {
protected:
    // The test itself is the fixture handed to the checks, so they work on its service, log and
    // observer.
    RuleChecks<StreamActivityTest> checks() { return {*this, GetParam()}; }
};

// Each TEST_P only forwards to the check of the same name; a new rule needs a method in RuleChecks
// and a forwarder in both suites.
TEST_P(StreamActivityRules, RetriedStatusesReportNothingAndRebuildTheRequest) {
    checks().retriedStatusesReportNothingAndRebuildTheRequest();
}
TEST_P(StreamActivityRules, AnUnexpectedStatusIsOneErrorFromTheService) {
    checks().anUnexpectedStatusIsOneErrorFromTheService();
}
TEST_P(StreamActivityRules, AGoneObserverHearsNothingAndTheResultStays) {
    checks().aGoneObserverHearsNothingAndTheResultStays();
}
TEST_P(StreamActivityRules, AThrowingResultCallbackChangesNoResult) {
    checks().aThrowingResultCallbackChangesNoResult();
}

INSTANTIATE_TEST_SUITE_P(StreamActivities, StreamActivityRules, ::testing::ValuesIn(streamCases()),
                         caseName<StreamActivityTest>);

using CollectionCase = RuleCase<CollectionActivityTest>;

// The item at index 5, the same index that the cases below pass as ZSItemId::forIndex(5).
const std::string kItemUrl = kItemsUrl + "/5";
// Reply for both item update and item mutate. The revision is a string, while last_event_id is a
// number.
const std::string kWrittenItem = R"({"revision":"2","last_event_id":4})";

// Same layout as the stream table. No entry sets errorCallback, so collection failures are
// expected at the default, onErrorOccurred.
const std::vector<CollectionCase>& collectionCases() {
    // The first argument selects the kind of collection: 1 goes with "list" in the query and in
    // the reply, 2 with "map".
    static const std::vector<CollectionCase> all = {
        {"context fetch",
         [](CollectionActivityTest& t) { return t.make<ZSCollectionContextFetchActivity>(1, kContextUrl); },
         ZNHttpMethod::GET,
         kContextUrl + "?Metadata=list",
         200,
         R"({"data":{},"list":{"revision":"2","last_event_id":4}})",
         {"onCollectionContextFetched"}},
        {"context update",
         [](CollectionActivityTest& t) {
             // The reply's metadata sits under "map", the same word as in the query, and a reply
             // without a data field is accepted.
             return t.make<ZSCollectionContextUpdateActivity>(2, kContextUrl, nlohmann::json{{"a", 1}});
         },
         ZNHttpMethod::POST,
         kContextUrl + "?Metadata=map",
         200,
         R"({"map":{"revision":"2","last_event_id":4}})",
         {"onCollectionContextUpdated"}},
        {"insert",
         [](CollectionActivityTest& t) {
             // The item id is left at its default because the list assigns the position: the reply
             // brings index 5.
             return t.make<ZSCollectionInsertActivity>(1, kItemsUrl, ZSItemId(), nlohmann::json{{"a", 1}}, nullptr);
         },
         ZNHttpMethod::POST,
         kItemsUrl,
         201,
         R"({"index":5,"revision":"2","last_event_id":4})",
         {"onCollectionItemAdded"}},
        {"item remove",
         [](CollectionActivityTest& t) {
             return t.make<ZSCollectionItemRemoveActivity>(ZSItemId::forIndex(5), kItemUrl);
         },
         ZNHttpMethod::DELETE,
         kItemUrl,
         200,
         R"({"last_event_id":4})",
         {"onCollectionItemRemoved"}},
        {"item metadata update",
         [](CollectionActivityTest& t) {
             // The empty object is enough as a reply here: the metadata update succeeds without
             // any field in it.
             return t.make<ZSCollectionItemUpdateMetadataActivity>(ZSItemId::forIndex(5), kItemUrl,
                                                                   std::make_shared<ZSObjectMetadata>(60));
         },
         ZNHttpMethod::POST,
         kItemUrl,
         200,
         "{}",
         {"onCollectionItemMetadataUpdated"}},
        {"item update",
         [](CollectionActivityTest& t) {
             return t.make<ZSCollectionItemUpdateActivity>(kItemUrl, ZSItemId::forIndex(5), nlohmann::json{{"a", 2}},
                                                           nullptr);
         },
         ZNHttpMethod::POST,
         kItemUrl,
         200,
         kWrittenItem,
         {"onCollectionItemUpdated"}},
        {"item mutate",
         [](CollectionActivityTest& t) {
             // Sent to the same url and answered like an item update, but its success has a
             // callback of its own, onMutationSucceeded.
             return t.make<ZSCollectionItemMutateActivity>(kItemUrl, ZSItemId::forIndex(5), nlohmann::json{{"a", 3}},
                                                           nullptr, "1");
         },
         ZNHttpMethod::POST,
         kItemUrl,
         200,
         kWrittenItem,
         {"onMutationSucceeded"}},
    };
    return all;
}

// The counterpart of the stream suite; only the harness and the type of the case differ.
class CollectionActivityRules : public CollectionActivityTest, public ::testing::WithParamInterface<CollectionCase> {
protected:
    RuleChecks<CollectionActivityTest> checks() { return {*this, GetParam()}; }
};

TEST_P(CollectionActivityRules, RetriedStatusesReportNothingAndRebuildTheRequest) {
    checks().retriedStatusesReportNothingAndRebuildTheRequest();
}
TEST_P(CollectionActivityRules, AnUnexpectedStatusIsOneErrorFromTheService) {
    checks().anUnexpectedStatusIsOneErrorFromTheService();
}
TEST_P(CollectionActivityRules, AGoneObserverHearsNothingAndTheResultStays) {
    checks().aGoneObserverHearsNothingAndTheResultStays();
}
TEST_P(CollectionActivityRules, AThrowingResultCallbackChangesNoResult) {
    checks().aThrowingResultCallbackChangesNoResult();
}

// The template argument of caseName must be the fixture of the table, or the function would not
// fit the parameter type.
INSTANTIATE_TEST_SUITE_P(CollectionItemActivities, CollectionActivityRules, ::testing::ValuesIn(collectionCases()),
                         caseName<CollectionActivityTest>);

}  // namespace
}  // namespace qrx::testing
