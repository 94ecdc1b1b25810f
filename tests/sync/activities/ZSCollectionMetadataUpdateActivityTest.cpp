/*
 * Checks the metadata update of a whole collection, for lists and maps alike. Each request is a
 * POST to the collection's URL with an optional ttl, and the reply may hold either date, both or
 * neither. Absent dates are no failure, but text that is not JSON or a date of the wrong type is
 * reported as an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sync/activities/ZSCollectionMetadataUpdateActivity.h"
#include "sync/core/collectionMetadata.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using CollectionMetadataUpdateActivityTest = CollectionActivityTest;

TEST_F(CollectionMetadataUpdateActivityTest, SendsTheTtlOnlyWhenOneIsSet) {
    // List and map metadata go through the same base pointer and give the same body. A ttl of -1
    // is left out, whereas 0 is sent as a value.
    const std::vector<std::pair<std::shared_ptr<ZSObjectMetadata>, std::string>> cases = {
        {nullptr, "{}"},
        {std::make_shared<ZSListMetadata>(-1), "{}"},
        {std::make_shared<ZSMapMetadata>(0), R"({"ttl":0})"},
        {std::make_shared<ZSListMetadata>(3600), R"({"ttl":3600})"},
    };
    for (const auto& [metadata, body] : cases) {
        service->enqueue(Reply::respond(200, R"({"date_expires":"2040-06-30T12:00:00Z"})"),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kListUrl, body});
        run(make<ZSCollectionMetadataUpdateActivity>(kListUrl, metadata));
    }
    const auto made = calls->calls();
    // Comparing all the names also fixes the number of calls, which makes the access to the first
    // one below valid.
    ASSERT_EQ(calls->names(), std::vector<std::string>(cases.size(), "onMetadataUpdated"));
    EXPECT_EQ(made[0].dateExpires, int64_t{2224670400});
    EXPECT_EQ(made[0].dateUpdated, std::nullopt);
}

TEST_F(CollectionMetadataUpdateActivityTest, AnEmptyReplyGivesNoDates) {
    // An empty object is still valid JSON, so the update succeeds with both dates unset.
    service->enqueue(Reply::respond(200, "{}"));
    run(make<ZSCollectionMetadataUpdateActivity>(kListUrl, nullptr));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onMetadataUpdated");
    EXPECT_EQ(made[0].dateExpires, std::nullopt);
    EXPECT_EQ(made[0].dateUpdated, std::nullopt);
}

TEST_F(CollectionMetadataUpdateActivityTest, AnUnreadableReplyFailsWithTheParserMessage) {
    // The first body fails in the parser, the second parses but holds a number where a date string
    // belongs.
    for (const std::string body : {"not json", R"({"date_updated":5})"}) {
        service->enqueue(Reply::respond(200, body));
        auto activity = make<ZSCollectionMetadataUpdateActivity>(kListUrl, nullptr);
        run(activity);
        runRetries();
        EXPECT_TRUE(activity->isFinished()) << body;
    }
    const auto made = calls->calls();
    // Each body leaves two errors in the shared log: entries 0 and 1 belong to the text, 2 and 3
    // to the numeric date.
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].error.code, 1400);
    EXPECT_EQ(made[0].error.status, 0);
    EXPECT_THAT(made[0].error.message, ::testing::StartsWith("[json.exception.parse_error.101]"));
    EXPECT_EQ(made[1].error.status, 200);
    EXPECT_THAT(made[2].error.message, ::testing::HasSubstr("type must be string"));
    EXPECT_EQ(service->sentCount(), 2u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionMetadataUpdateActivity | Failed to handle response: [json.exception"));
}

}  // namespace
}  // namespace qrx::testing
