/*
 * Posts new contexts for a map to a fake service and checks both the request body and the report
 * to the observer. The report combines two sources: the context comes from the activity's own
 * argument, while revision, event id and date come from the map object of the reply. A request
 * that can't be built fails before anything is sent, and an unreadable 200 is reported twice
 * without a retry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionContextUpdateActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ContextUpdateActivityTest = CollectionActivityTest;

const std::string kUpdated = R"({"map":{"revision":"3","last_event_id":6}})";

TEST_F(ContextUpdateActivityTest, SendsTheContextAsData) {
    // A null context leaves the data member out, so the body is an empty object rather than one
    // with a null in it.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {nlohmann::json{{"a", 1}}, R"({"data":{"a":1}})"},
        {nlohmann::json("text"), R"({"data":"text"})"},
        {nlohmann::json(), "{}"},
    };
    for (const auto& [context, body] : cases) {
        service->enqueue(Reply::respond(200, kUpdated),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kContextUrl + "?Metadata=map", body});
        run(make<ZSCollectionContextUpdateActivity>(2, kContextUrl, context));
    }
    EXPECT_EQ(calls->names(), std::vector<std::string>(cases.size(), "onCollectionContextUpdated"));
}

// The date is the collection's, read inside the type object only.
TEST_F(ContextUpdateActivityTest, TheObserverGetsTheContextSentAndTheCollectionsDate) {
    // The first reply has its date beside the map object, where it is ignored. In the second it
    // lies inside, and 2020-01-02T03:04:05Z becomes 1577934245 seconds since 1970.
    const std::vector<std::pair<std::string, optional<int64_t>>> cases = {
        {R"({"data":{"b":2},"date_updated":"2020-01-02T03:04:05Z","map":{"revision":"3","last_event_id":6}})",
         std::nullopt},
        {R"({"map":{"revision":"3","last_event_id":6,"date_updated":"2020-01-02T03:04:05Z"}})", 1577934245},
    };
    for (const auto& [reply, dateUpdated] : cases) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        run(make<ZSCollectionContextUpdateActivity>(2, kContextUrl, nlohmann::json{{"a", 1}}));

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 1u) << reply;
        EXPECT_EQ(made[0].name, "onCollectionContextUpdated");
        // The first reply returns other data, {"b":2}, yet the observer gets the {"a":1} that was
        // sent.
        EXPECT_EQ(made[0].context, (nlohmann::json{{"a", 1}}));
        EXPECT_EQ(made[0].revision, "3");
        EXPECT_EQ(made[0].lastEventId, 6);
        EXPECT_EQ(made[0].dateUpdated, dateUpdated) << reply;
    }
}

TEST_F(ContextUpdateActivityTest, AnUnreadableReplyIsReportedTwice) {
    // The date may be absent, but a numeric one spoils the whole reply even though revision and
    // event id are readable.
    const std::vector<std::string> replies = {
        R"({"list":{"revision":"3","last_event_id":6}})",
        R"({"map":{"revision":"3","last_event_id":6,"date_updated":5}})",
        "",
    };
    for (const std::string& reply : replies) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        auto activity = make<ZSCollectionContextUpdateActivity>(2, kContextUrl, nlohmann::json{{"a", 1}});
        run(activity);
        // Retries are run before the counts are checked, so a second request or a third report
        // would show up.
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 2u) << reply;
        expectError(made[0], localFailure("Failed parsing collection context update response"));
        EXPECT_EQ(made[1].error.status, 200);
        EXPECT_TRUE(activity->isFinished());
    }
    EXPECT_EQ(service->sentCount(), replies.size());
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionContextUpdateActivity | failed parsing context json: "));
}

TEST_F(ContextUpdateActivityTest, OnlyA200IsAnUpdate) {
    // Even another 2xx status with a readable body is an error, reported with that status.
    for (const int status : {201, 204}) {
        service->enqueue(Reply::respond(status, kUpdated));
        run(make<ZSCollectionContextUpdateActivity>(2, kContextUrl, nlohmann::json{{"a", 1}}));
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].error.status, 201);
    EXPECT_EQ(made[1].error.status, 204);
}

TEST_F(ContextUpdateActivityTest, CraftingFailuresSendNothing) {
    // The empty address can't be parsed as a URI. In the next call the address is fine, but the
    // byte 0xff isn't valid UTF-8, so the JSON library refuses to serialize the context.
    run(make<ZSCollectionContextUpdateActivity>(2, "", nlohmann::json{{"a", 1}}));
    run(make<ZSCollectionContextUpdateActivity>(2, kContextUrl, nlohmann::json("bad\xff")));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed crafting collection context update request"));
    expectError(made[1], localFailure("Failed crafting collection context update request"));
    // Both failures come before sending, so the fake service has seen no request.
    EXPECT_EQ(service->sentCount(), 0u);
}

}  // namespace
}  // namespace qrx::testing
