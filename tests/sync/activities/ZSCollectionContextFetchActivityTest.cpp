/*
 * Fetches collection contexts from a fake service and checks what reaches the recording observer.
 * A test queues a reply, runs an activity made by the fixture and then reads the call log. Type 1
 * goes with the word list and type 2 with map, both in the requested query and in the reply member
 * that holds the revision. A readable 200 gives one result call, while anything else ends in
 * errors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sync/activities/ZSCollectionContextFetchActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ContextFetchActivityTest = CollectionActivityTest;

const std::string kFetched = R"({"data":{"topic":"x"},"list":{"revision":"9","last_event_id":4}})";

TEST_F(ContextFetchActivityTest, TheTypeWordFollowsAnyQueryOfTheUrl) {
    // The last address already has a query, so the word joins it with an ampersand: ?Page=2
    // becomes ?Page=2&Metadata=map.
    const std::vector<std::tuple<int, std::string, std::string>> cases = {
        {1, kContextUrl, kContextUrl + "?Metadata=list"},
        {2, kContextUrl, kContextUrl + "?Metadata=map"},
        {2, kContextUrl + "?Page=2", kContextUrl + "?Page=2&Metadata=map"},
    };
    for (const auto& [type, url, requested] : cases) {
        // With both list and map present, one body is readable for either type and only the
        // requested address varies.
        service->enqueue(Reply::respond(200, R"({"data":{},"list":{"revision":"1","last_event_id":1},)"
                                             R"("map":{"revision":"1","last_event_id":1}})"),
                         FakeTesselService::Expected{ZNHttpMethod::GET, requested, ""});
        run(make<ZSCollectionContextFetchActivity>(type, url));
    }
    EXPECT_EQ(calls->names(), std::vector<std::string>(cases.size(), "onCollectionContextFetched"));
}

TEST_F(ContextFetchActivityTest, TheReplyGivesTheContextAndTheCollectionsRevision) {
    // A null data member still counts as a context and arrives as JSON null; a missing one makes
    // the reply unreadable.
    const std::vector<std::pair<std::string, nlohmann::json>> cases = {
        {kFetched, nlohmann::json{{"topic", "x"}}},
        {R"({"data":null,"list":{"revision":"9","last_event_id":4}})", nlohmann::json()},
    };
    for (const auto& [reply, context] : cases) {
        // The observer is rebuilt together with the log because the old one was constructed with
        // the previous log.
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        run(make<ZSCollectionContextFetchActivity>(1, kContextUrl));

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 1u) << reply;
        EXPECT_EQ(made[0].name, "onCollectionContextFetched");
        EXPECT_EQ(made[0].activityId, kActivityId);
        EXPECT_EQ(made[0].context, context);
        EXPECT_EQ(made[0].revision, "9");
        EXPECT_EQ(made[0].lastEventId, 4);
    }
}

TEST_F(ContextFetchActivityTest, AnUnreadableReplyIsReportedTwice) {
    const std::vector<std::string> replies = {
        // The revision under the other type word.
        R"({"data":{},"map":{"revision":"9","last_event_id":4}})",
        R"({"list":{"revision":"9","last_event_id":4}})",
        R"({"data":{},"list":"9"})",
        R"({"data":{},"list":{"revision":9,"last_event_id":4}})",
        R"({"data":{},"list":{"revision":"9"}})",
        "not json",
    };
    for (const std::string& reply : replies) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        auto activity = make<ZSCollectionContextFetchActivity>(1, kContextUrl);
        run(activity);
        // A scheduled retry would get its turn here, so the sent count after the loop shows there
        // was none.
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 2u) << reply;
        // The parsing failure comes first, then the failure of the request itself with the reply's
        // status 200 and code 0.
        expectError(made[0], localFailure("Failed parsing collection context fetch response"));
        expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
        EXPECT_TRUE(activity->isFinished());
    }
    EXPECT_EQ(service->sentCount(), replies.size());
    // The 403 in the expected text is the JSON library's id for a missing key, not an HTTP status.
    capture.sync();
    EXPECT_TRUE(capture.contains(
        "ZSCollectionContextFetchActivity | failed parsing context json: [json.exception.out_of_range.403]"));
}

TEST_F(ContextFetchActivityTest, OnlyA200IsAContext) {
    for (const int status : {201, 204}) {
        // The body would be readable with a 200, so the status alone decides.
        service->enqueue(Reply::respond(status, kFetched));
        run(make<ZSCollectionContextFetchActivity>(1, kContextUrl));
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].error.status, 201);
    EXPECT_EQ(made[1].error.status, 204);
}

}  // namespace
}  // namespace qrx::testing
