/*
 * Checks how a command reply becomes either a typed value or an error. A table of replies runs
 * through one parameterized test, which parses the raw result of a row and compares status, code,
 * message, value and log output with the row. Two plain tests follow: one parses into a record
 * type that needs no member of its own, the other passes hand-made results through requireValue,
 * which turns a success lacking a value into a failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/MessageInfo.h"
#include "commands/ParticipantInfo.h"
#include "commands/parseCommandResult.h"
#include "tests/support/LogCapture.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using ::testing::StartsWith;
using Result = CommandRetrier::Result;

// Builds the result of a request that did get a response. The status text matters to rows whose
// body gives no usable error record, as it then becomes the expected message; those rows pass
// their own text.
Result reply(int status, const std::string& body, const std::string& statusText = "Status Text") {
    return Result(std::make_shared<ZNHttpResponse>(IZNHttpResponse(status, statusText, {}), makeStringPayload(body)));
}

struct ParseCase {
    const char* name;
    Result input;
    // For an error body this comes from the body's own status, so 503 replaces HTTP 500, but a
    // claimed 200 or 202 is refused and 500 stays. Without a status in the body the code is used,
    // as in 50404, unless that is 0.
    int32_t status;
    // A 0 does not mean success by itself: a 500 reply with a non-object body expects status 500
    // and code 0. A missing response or an unparsable success body expects 1.
    int32_t code;
    std::string message;      // a prefix
    optional<int64_t> index;  // the value, when one is expected
    // Null skips the log check and does not demand silence. The Success row looks for an ordinary
    // success line here.
    const char* warning;      // a line the parser logs, or null
};

class ParseCommandResultTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandResultTest, Outcome) {
    const ParseCase& c = GetParam();
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto result = parseCommandResult<MessageInfo>("Send Message", c.input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.code, c.code);
    EXPECT_THAT(result.message, StartsWith(c.message));
    // The value is asserted before it is dereferenced, so a missing one ends the row instead of
    // reading through null.
    if (c.index) {
        ASSERT_TRUE(result.value);
        EXPECT_EQ(result.value->index, *c.index);
        EXPECT_TRUE(result.isSuccessful());
    } else {
        EXPECT_FALSE(result.value);
    }
    capture.sync();
    if (c.warning) {
        EXPECT_TRUE(capture.contains(c.warning)) << c.warning;
    }
}

Result transportFailure() {
    Result failed(ZErrorInfo(0, 7, "socket closed"));
    // The nested error shows up in the expected log text on a line of its own, "[1] inner", while
    // the result keeps the outer code 7.
    failed.cause = std::make_shared<const ZErrorInfo>(0, 1, "inner");
    return failed;
}

// On a success status the object is built first, so a 202 body with index 3 succeeds although it
// also has a resource_url. If building fails, a code and message pair is taken as an error, and a
// 202 with resource_url as a conflict; otherwise the construction error is returned with code 1.
// The error code 4295021303 does not fit 32 bits and would wrap to 54007, so that record is
// rejected and HTTP 404 with its status text is used.
INSTANTIATE_TEST_SUITE_P(
    Commands, ParseCommandResultTest,
    ::testing::Values(
        ParseCase{"FailedTransport",
                  transportFailure(),
                  0,
                  7,
                  "socket closed",
                  {},
                  "Chat VRT | [Send Message] Request failed: [7] socket closed\n[1] inner"},
        ParseCase{"NoResponse", Result(), 0, 1, "Empty response", {}, "[Send Message] Empty response. [0] "},
        ParseCase{"ErrorBodyWithStatus",
                  reply(404, R"({"code":50404,"message":"Not found","status":404})"),
                  404,
                  50404,
                  "Not found",
                  {},
                  "[Send Message] Error returned: [404:50404] Not found"},
        ParseCase{"ErrorBodyWithoutStatus",
                  reply(404, R"({"code":50404,"message":"Not found"})"),
                  50404,
                  50404,
                  "Not found",
                  {},
                  nullptr},
        ParseCase{"ErrorBodyWithCodeZero", reply(500, R"({"code":0,"message":"down"})"), 500, 0, "down", {}, nullptr},
        ParseCase{"NonJsonErrorBody",
                  reply(404, "<html/>", "Not Found"),
                  404,
                  0,
                  "Not Found",
                  {},
                  "Chat VRT | Failed to parse JSON payload: "},
        ParseCase{"NonObjectErrorBody", reply(500, "[1]", "Internal"), 500, 0, "Internal", {}, nullptr},
        // A reply frame without "http_status" gives status 0: still a failure.
        ParseCase{"ReplyWithoutStatus", reply(0, "<html/>", ""), 0, 1, "", {}, nullptr},
        ParseCase{"ErrorBodyClaimingSuccess",
                  reply(500, R"({"code":0,"message":"","status":200})"),
                  500,
                  0,
                  "",
                  {},
                  nullptr},
        ParseCase{"ErrorBodyClaimingAConflict",
                  reply(500, R"({"code":0,"message":"https://x/y","status":202})"),
                  500,
                  0,
                  "https://x/y",
                  {},
                  nullptr},
        ParseCase{"ErrorBodyWithAnotherFailureStatus",
                  reply(500, R"({"code":54,"message":"busy","status":503})"),
                  503,
                  54,
                  "busy",
                  {},
                  nullptr},
        ParseCase{
            "EmptySuccessBody", reply(200, ""), 0, 1, "Failed to parse JSON payload", {}, "Chat VRT | Empty payload"},
        ParseCase{"ArraySuccessBody", reply(200, "[1]"), 0, 1, "Failed to parse JSON payload", {}, nullptr},
        ParseCase{"StringSuccessBody", reply(201, "\"x\""), 0, 1, "Failed to parse JSON payload", {}, nullptr},
        ParseCase{"MissingMember",
                  reply(200, R"({"sid":"IM1"})"),
                  0,
                  1,
                  "Can't construct object from JSON payload: [json.exception.out_of_range.403] key 'index' not found",
                  {},
                  "[Send Message] Can't construct object from JSON payload: "},
        ParseCase{"MistypedMember",
                  reply(200, R"({"index":"3"})"),
                  0,
                  1,
                  "Can't construct object from JSON payload: [json.exception.type_error.302] type must be number, "
                  "but is string",
                  {},
                  nullptr},
        ParseCase{"ErrorRecordInSuccess",
                  reply(200, R"({"code":50,"message":"half done"})"),
                  50,
                  50,
                  "half done",
                  {},
                  "[Send Message] Error returned: [50:50] half done"},
        ParseCase{"Conflict",
                  reply(202, R"({"resource_url":"https://aim.zelkor.com/v1/M/IM1"})"),
                  202,
                  0,
                  "https://aim.zelkor.com/v1/M/IM1",
                  {},
                  "[Send Message] Error returned: [202:0] https://aim.zelkor.com/v1/M/IM1"},
        ParseCase{"ConflictWithoutUrl",
                  reply(202, R"({"other":1})"),
                  0,
                  1,
                  "Can't construct object from JSON payload: ",
                  {},
                  "Could not parse error info: "},
        ParseCase{"ErrorCodeOutOfRange",
                  reply(404, R"({"code":4295021303,"message":"wrapped"})", "Not Found"),
                  404,
                  0,
                  "Not Found",
                  {},
                  "Could not parse error info: [json.exception.out_of_range.406]"},
        ParseCase{"IndexBeyondInt32", reply(200, R"({"index":3000000000})"), 0, 0, "", 3000000000LL, nullptr},
        ParseCase{"IndexBeyondInt64",
                  reply(200, R"({"index":1e20})"),
                  0,
                  1,
                  "Can't construct object from JSON payload: [json.exception.out_of_range.406]",
                  {},
                  nullptr},
        ParseCase{"Success", reply(201, R"({"index":12,"sid":"IM1"})"), 0, 0, "", 12,
                  "[Send Message] Command result parsed successfully"},
        ParseCase{"ConflictIgnoredWhenTheObjectBuilds", reply(202, R"({"index":3,"resource_url":"u"})"), 0, 0, "", 3,
                  nullptr}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The body that gives a conflict for MessageInfo gives a value here: this record type builds
// without a required member, and a built object wins over the 202.
TEST(ParseCommandResultTest, AnyObjectMakesAnEmptyRecord) {
    auto result =
        parseCommandResult<ParticipantInfo>("Join Conversation", reply(202, R"({"resource_url":"https://x/y"})"));
    EXPECT_TRUE(result.isSuccessful());
    EXPECT_TRUE(result.value);
}

TEST(RequireValueTest, ASuccessWithoutValueBecomesAFailure) {
    using Typed = ZOperationResult<std::shared_ptr<MessageInfo>>;
    // Status 202 with code 0 counts as successful although no value is set. requireValue changes
    // the code to 1 and keeps status and message, so the URL is still there for the caller.
    Typed conflict(ZErrorInfo(202, 0, "https://aim.zelkor.com/v1/M/IM1"));
    ASSERT_TRUE(conflict.isSuccessful());
    Typed required = requireValue(conflict);
    EXPECT_FALSE(required.isSuccessful());
    EXPECT_EQ(required.status, 202);
    EXPECT_EQ(required.code, 1);
    EXPECT_EQ(required.message, "https://aim.zelkor.com/v1/M/IM1");

    // A result that already failed keeps its code 20404 instead of getting 1, and a success
    // holding a value stays a success.
    Typed failure(ZErrorInfo(404, 20404, "gone"));
    EXPECT_EQ(requireValue(failure).code, 20404);
    Typed success(std::make_shared<MessageInfo>(nlohmann::json{{"index", 1}}));
    EXPECT_TRUE(requireValue(success).isSuccessful());
}

}  // namespace
}  // namespace qrx
