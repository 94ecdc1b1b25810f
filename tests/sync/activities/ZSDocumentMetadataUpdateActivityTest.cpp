/*
 * Checks the metadata update of a document and, through it, how timestamps in replies are read.
 * The first tests cover the optional ttl in the request and the two errors that follow a reply
 * which is not JSON. The parameterized suite then places one value after another in date_expires
 * beside a valid date_updated. Null, absent or malformed dates leave the field unset, with a
 * warning for the malformed ones, while a value that is not a string fails the whole reply.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentMetadataUpdateActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using MetadataUpdateActivityTest = DocumentActivityTest;

TEST_F(MetadataUpdateActivityTest, SendsTheTtlOnlyWhenOneIsSet) {
    // No metadata and a ttl of -1 both give an empty object, while 0 is sent as a value. 86400 is
    // one day in seconds.
    const std::vector<std::pair<std::shared_ptr<ZSObjectMetadata>, std::string>> cases = {
        {nullptr, "{}"},
        {std::make_shared<ZSObjectMetadata>(-1), "{}"},
        {std::make_shared<ZSObjectMetadata>(0), R"({"ttl":0})"},
        {std::make_shared<ZSObjectMetadata>(86400), R"({"ttl":86400})"},
    };
    for (const auto& [metadata, body] : cases) {
        service->enqueue(Reply::respond(200, "{}"),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kDocumentUrl, body});
        run(make<ZSDocumentMetadataUpdateActivity>(kDocumentUrl, metadata));
    }
    // The reply is an empty object each time, so success does not depend on any date being
    // present.
    EXPECT_EQ(calls->names(), std::vector<std::string>(cases.size(), "onMetadataUpdated"));
}

TEST_F(MetadataUpdateActivityTest, AReplyThatIsNoJsonReportsTheParserMessage) {
    service->enqueue(Reply::respond(200, "not json"));
    auto activity = make<ZSDocumentMetadataUpdateActivity>(kDocumentUrl, nullptr);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    // The parser's message arrives first as a local error with status 0; the answered status 200
    // follows as its own error.
    EXPECT_EQ(made[0].error.code, 1400);
    EXPECT_EQ(made[0].error.status, 0);
    EXPECT_THAT(made[0].error.message, ::testing::StartsWith("[json.exception.parse_error.101]"));
    EXPECT_EQ(made[1].error.status, 200);
    EXPECT_EQ(service->sentCount(), 1u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSDocumentMetadataUpdateActivity | Failed to handle response: [json.exception"));
}

// How "date_expires" and "date_updated" are read, here through the one
// activity that reads nothing else.
struct DateCase {
    std::string value;  // the member's JSON text; empty: no member
    // Unset when the date is null, missing or malformed.
    optional<int64_t> seconds;
    // Set when the value has the wrong JSON type, which ends in an error instead of an unset date.
    bool jsonError;
    // Start of the expected log text; when empty, no timestamp warning may appear at all.
    std::string warning;
};

// GoogleTest finds this overload through the namespace of DateCase, so it has to stay beside the
// type. It makes a failing case show its JSON text.
void PrintTo(const DateCase& c, std::ostream* os) { *os << (c.value.empty() ? "(missing)" : c.value); }

// The parameter interface is added beside the fixture because the fixture itself takes no
// parameters.
class DateMembers : public DocumentActivityTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateMembers, AreReadAsSecondsOrLeftEmpty) {
    const DateCase& c = GetParam();
    // For the value null the reply starts with "date_expires":null and a comma; for a missing
    // member it holds date_updated alone.
    const std::string member = c.value.empty() ? "" : R"("date_expires":)" + c.value + ",";
    service->enqueue(Reply::respond(200, "{" + member + R"("date_updated":"2020-01-02T03:04:05Z"})"));
    run(make<ZSDocumentMetadataUpdateActivity>(kDocumentUrl, nullptr));

    const auto made = calls->calls();
    ASSERT_FALSE(made.empty());
    // A wrong type stops the reading of the whole reply, so there are no dates to compare and the
    // test ends here.
    if (c.jsonError) {
        EXPECT_EQ(made[0].error.code, 1400);
        EXPECT_THAT(made[0].error.message, ::testing::HasSubstr("type must be string"));
        return;
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onMetadataUpdated");
    EXPECT_EQ(made[0].dateExpires, c.seconds);
    // The valid second date must still be read when the first is malformed.
    EXPECT_EQ(made[0].dateUpdated, int64_t{1577934245});
    capture.sync();
    if (c.warning.empty()) {
        EXPECT_FALSE(capture.contains("ParseTimestamp"));
    } else {
        EXPECT_TRUE(capture.contains("Tessel ParseTimestamp | " + c.warning)) << c.warning;
    }
}

// Accepted strings end in an upper-case Z and have either whole seconds or three decimals after a
// dot. Decimals are cut off, not rounded: .999 still gives 1577934245. The reported length of 26
// excludes the Z, as the full text has 27 characters. The comma case has the right length, 23
// without the Z, and fails on its separator; the last case has the letter O in place of zeros.
INSTANTIATE_TEST_SUITE_P(
    Values, DateMembers,
    ::testing::Values(DateCase{"null", std::nullopt, false, ""}, DateCase{"", std::nullopt, false, ""},
                      DateCase{"5", std::nullopt, true, ""},
                      DateCase{R"("2020-01-02T03:04:05Z")", 1577934245, false, ""},
                      DateCase{R"("2020-01-02T03:04:05.999Z")", 1577934245, false, ""},
                      DateCase{R"("2040-06-30T12:00:00Z")", 2224670400, false, ""},
                      DateCase{R"("2020-01-02T03:04:05")", std::nullopt, false, "Expect 'Z' postfix (UTC time): '"},
                      DateCase{R"("2020-01-02T03:04:05z")", std::nullopt, false, "Expect 'Z' postfix (UTC time): '"},
                      DateCase{R"("2020-01-02T03:04:05.123456Z")", std::nullopt, false, "Unsupported length: 26"},
                      DateCase{R"("2020-01-02T03:04:05,123Z")", std::nullopt, false,
                               "Milliseconds separator not found: '"},
                      DateCase{R"("2O2O-01-02T03:04:05Z")", std::nullopt, false, "Parsing failed: '"}));

}  // namespace
}  // namespace qrx::testing
