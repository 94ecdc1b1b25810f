/*
 * Checks the activity that updates a stream's metadata: which ttl it sends, which expiry it reads
 * from the reply, and what it reports when the reply cannot be parsed. Replies are queued on the
 * fake service, the activity runs against the stream's own url, and the shared call log shows what
 * the observer heard. An unreadable reply leads to two errors and no second request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSStreamMetadataUpdateActivity.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using StreamMetadataUpdateActivityTest = StreamActivityTest;

TEST_F(StreamMetadataUpdateActivityTest, SendsTheTtlOnlyWhenOneIsSetAndReadsTheExpiry) {
    // Only a ttl of 0 or more reaches the body here: -1 gives the same empty object as no metadata
    // at all.
    const std::vector<std::pair<std::shared_ptr<ZSObjectMetadata>, std::string>> cases = {
        {nullptr, "{}"},
        {std::make_shared<ZSObjectMetadata>(-1), "{}"},
        {std::make_shared<ZSObjectMetadata>(0), R"({"ttl":0})"},
        {std::make_shared<ZSObjectMetadata>(600), R"({"ttl":600})"},
    };
    for (const auto& [metadata, body] : cases) {
        service->enqueue(Reply::respond(200, R"({"date_expires":"2040-06-30T12:00:00Z"})"),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kStreamUrl, body});
        run(make<ZSStreamMetadataUpdateActivity>(kStreamUrl, metadata));
    }
    // The log is not replaced between rounds, so it holds one call for each case, four in total.
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), cases.size());
    for (const ActivityCall& call : made) {
        EXPECT_EQ(call.name, "onMetadataUpdated");
        EXPECT_EQ(call.dateExpires, int64_t{2224670400});
    }
}

// A missing date_expires is a valid reply: it still counts as an update, only without a date.
TEST_F(StreamMetadataUpdateActivityTest, AnEmptyReplyGivesNoDate) {
    service->enqueue(Reply::respond(200, "{}"));
    run(make<ZSStreamMetadataUpdateActivity>(kStreamUrl, nullptr));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onMetadataUpdated");
    EXPECT_EQ(made[0].dateExpires, std::nullopt);
}

TEST_F(StreamMetadataUpdateActivityTest, AnUnreadableReplyReportsTheParserMessage) {
    // The first text fails as JSON syntax (101); the second parses, but its number cannot be
    // converted to a string (302).
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "[json.exception.parse_error.101]"},
        {R"({"date_expires":5})", "[json.exception.type_error.302]"},
    };
    for (const auto& [reply, message] : cases) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        auto activity = make<ZSStreamMetadataUpdateActivity>(kStreamUrl, nullptr);
        run(activity);
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 2u) << reply;
        // The first error is local, hence status 0, and its message is the parser's own text. Only
        // the start is compared, because the rest describes details of the input.
        EXPECT_EQ(made[0].error.status, 0);
        EXPECT_EQ(made[0].error.code, 1400);
        EXPECT_THAT(made[0].error.message, ::testing::StartsWith(message));
        // The second error carries the status of the HTTP reply, even though that status meant
        // success.
        EXPECT_EQ(made[1].error.status, 200);
        EXPECT_TRUE(activity->isFinished());
    }
    EXPECT_EQ(service->sentCount(), cases.size());
    capture.sync();
    // The text stops before the exception's kind and number, so either of the two cases satisfies
    // it.
    EXPECT_TRUE(capture.contains("ZSStreamMetadataUpdateActivity | Failed to handle response: [json.exception"));
}

}  // namespace
}  // namespace qrx::testing
