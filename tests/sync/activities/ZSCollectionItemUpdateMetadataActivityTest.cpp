/*
 * Checks the update of a single item's metadata, here for a map item addressed by key. The request
 * body holds at most a ttl, and a 200 reply supplies the two dates passed to the observer. A reply
 * that cannot be parsed yields two errors and is not followed by another request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionItemUpdateMetadataActivity.h"
#include "sync/core/collectionMetadata.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ItemMetadataUpdateActivityTest = CollectionActivityTest;

const std::string kItemUrl = kItemsUrl + "/k";

TEST_F(ItemMetadataUpdateActivityTest, SendsTheTtlOnlyWhenOneIsSetAndReadsBothDates) {
    // Missing metadata and a ttl of -1 both mean that no ttl is set, giving an empty object. Zero
    // is a real value and must be sent, so a test for a positive ttl would break the third case.
    const std::vector<std::pair<std::shared_ptr<ZSObjectMetadata>, std::string>> cases = {
        {nullptr, "{}"},
        {std::make_shared<ZSMapItemMetadata>(-1), "{}"},
        {std::make_shared<ZSMapItemMetadata>(0), R"({"ttl":0})"},
        {std::make_shared<ZSMapItemMetadata>(60), R"({"ttl":60})"},
    };
    for (const auto& [metadata, body] : cases) {
        service->enqueue(
            Reply::respond(200, R"({"date_expires":"2040-06-30T12:00:00Z","date_updated":"2020-01-02T03:04:05Z"})"),
            FakeTesselService::Expected{ZNHttpMethod::POST, kItemUrl, body});
        run(make<ZSCollectionItemUpdateMetadataActivity>(ZSItemId::forKey("k"), kItemUrl, metadata));
    }
    // The log is not reset between passes, so it holds one call per case and the loop below checks
    // them together.
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), cases.size());
    for (const ActivityCall& call : made) {
        EXPECT_EQ(call.name, "onCollectionItemMetadataUpdated");
        EXPECT_EQ(call.itemId, ZSItemId::forKey("k"));
        // 2040-06-30T12:00:00Z lies past the 32-bit signed limit of 2147483647 seconds, so the
        // value needs a 64-bit type.
        EXPECT_EQ(call.dateExpires, int64_t{2224670400});
        EXPECT_EQ(call.dateUpdated, int64_t{1577934245});
    }
}

TEST_F(ItemMetadataUpdateActivityTest, AReplyThatIsNoJsonReportsTheParserMessage) {
    service->enqueue(Reply::respond(200, "not json"));
    auto activity = make<ZSCollectionItemUpdateMetadataActivity>(ZSItemId::forKey("k"), kItemUrl, nullptr);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    // Code 1400 marks the local failure, whose message is the JSON library's own text; the second
    // error carries the HTTP status.
    EXPECT_EQ(made[0].error.code, 1400);
    EXPECT_THAT(made[0].error.message, ::testing::StartsWith("[json.exception.parse_error.101]"));
    EXPECT_EQ(made[1].error.status, 200);
    EXPECT_EQ(service->sentCount(), 1u);
}

}  // namespace
}  // namespace qrx::testing
