/*
 * Runs the collection item removal against a fake service and checks what reaches the recorded
 * observer. A test queues a reply, runs the activity through the fixture, then reads the call log.
 * Success needs status 200 and a readable body; other outcomes arrive as onErrorOccurred calls.
 * Where retries are run as well, they must add neither requests nor calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionItemRemoveActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ItemRemoveActivityTest = CollectionActivityTest;

const std::string kItemUrl = kItemsUrl + "/5";

TEST_F(ItemRemoveActivityTest, A200GivesTheEventIdAndTheDate) {
    // The date is optional in the reply, while last_event_id is not. 2020-01-02T03:04:05Z is
    // 1577934245 seconds since the epoch.
    const std::vector<std::pair<std::string, optional<int64_t>>> cases = {
        {R"({"last_event_id":5})", std::nullopt},
        {R"({"last_event_id":5,"date_updated":"2020-01-02T03:04:05Z"})", 1577934245},
    };
    for (const auto& [reply, dateUpdated] : cases) {
        // A fresh log for each pass keeps the count at one call; the observer is rebuilt after it
        // because it records into the log it was given.
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply),
                         FakeTesselService::Expected{ZNHttpMethod::DELETE, kItemUrl, std::string()});
        run(make<ZSCollectionItemRemoveActivity>(ZSItemId::forIndex(5), kItemUrl));

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 1u) << reply;
        EXPECT_EQ(made[0].name, "onCollectionItemRemoved");
        EXPECT_EQ(made[0].itemId, ZSItemId::forIndex(5));
        EXPECT_EQ(made[0].lastEventId, 5);
        EXPECT_EQ(made[0].dateUpdated, dateUpdated) << reply;
    }
}

// The bare 204 counts as a service error even though it is a 2xx status, and the retry run adds no
// second report.
TEST_F(ItemRemoveActivityTest, A204IsNoRemoval) {
    service->enqueue(Reply::respond(204));
    auto activity = make<ZSCollectionItemRemoveActivity>(ZSItemId::forIndex(5), kItemUrl);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onErrorOccurred");
    EXPECT_EQ(made[0].error.status, 204);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled) << "failed, then its run closed";
}

TEST_F(ItemRemoveActivityTest, AnUnreadableReplyReportsTheParserMessage) {
    // The three bodies fail at different stages: text that does not parse, a missing
    // last_event_id, and a date that is a number instead of a string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "[json.exception.parse_error.101]"},
        {"{}", "[json.exception.out_of_range.403]"},
        {R"({"last_event_id":5,"date_updated":7})", "[json.exception.type_error.302]"},
    };
    for (const auto& [reply, message] : cases) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        run(make<ZSCollectionItemRemoveActivity>(ZSItemId::forIndex(5), kItemUrl));
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 2u) << reply;
        // The local parsing failure comes first, with status 0 and code 1400; the HTTP status
        // follows in a second error.
        EXPECT_EQ(made[0].error.status, 0);
        EXPECT_EQ(made[0].error.code, 1400);
        EXPECT_THAT(made[0].error.message, ::testing::StartsWith(message));
        EXPECT_EQ(made[1].error.status, 200);
    }
    // The service is shared by all passes, so three requests for three cases proves that no retry
    // sent the removal again.
    EXPECT_EQ(service->sentCount(), cases.size());
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionItemRemoveActivity | Failed to handle response: [json.exception"));
}

}  // namespace
}  // namespace qrx::testing
