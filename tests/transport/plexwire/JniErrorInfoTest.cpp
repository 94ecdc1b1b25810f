/*
 * Checks the two readers of JSON from Java, one for errors and one for successful replies, and the
 * mapping from a reason number to an error code and message. A test parses a literal with
 * json::parse, hands the tree to JniErrorInfo::fromJson or parseSuccessJson, and compares the
 * fields or the class of the exception. The members of an error are optional and have defaults,
 * while a reply must carry its status code, status and payload. Both readers convert status
 * numbers loosely but refuse those outside the 32-bit range. The tests share no state and can run
 * in any order.
 */
#include "transport/plexwire/JniErrorInfo.h"

#include <gmock/gmock.h>

#include "transport/http/errorCodes.h"
#include "transport/plexwire/parseSuccessJson.h"

namespace qrx::plexwire {
namespace {

using nlohmann::json;

// One input text and the fields it must give, in the order reason, status, code, message. A member
// missing from the text is expected as 0, or as an empty message.
struct ErrorJsonCase {
    const char* text;
    int32_t reason;
    int32_t status;
    int32_t code;
    const char* message;
};

class ErrorJsonTest : public ::testing::TestWithParam<ErrorJsonCase> {};

TEST_P(ErrorJsonTest, Parses) {
    const JniErrorInfo error = JniErrorInfo::fromJson(json::parse(GetParam().text));
    EXPECT_EQ(error.reason, GetParam().reason);
    EXPECT_EQ(error.status, GetParam().status);
    EXPECT_EQ(error.code, GetParam().code);
    EXPECT_EQ(error.message, GetParam().message);
}

// Reason names match by exact case: "Timeout" gives 2, but "timeout" and the unlisted "Other" give
// 0. A known numeric reason is kept, so 13 stays 13, while 14 and -1 fall back to 0. The fallback
// touches the reason alone: "Other" still delivers its code 5.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorJsonTest,
    ::testing::Values(ErrorJsonCase{R"({"reason":"Timeout","status":0})", 2, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":"Cancelled"})", 1, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":"Unauthorized","status":401,"code":20101,"message":"m"})", 10, 401,
                                    20101, "m"},
                      ErrorJsonCase{R"({"reason":"TokenExpired","message":"expired"})", 11, 0, 0, "expired"},
                      ErrorJsonCase{R"({"reason":"timeout"})", 0, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":"Other","code":5})", 0, 0, 5, ""},
                      ErrorJsonCase{R"({})", 0, 0, 0, ""},
                      // The retryable reasons only arrive as numbers.
                      ErrorJsonCase{R"({"reason":8,"status":503})", 8, 503, 0, ""},
                      ErrorJsonCase{R"({"reason":9})", 9, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":13})", 13, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":1})", 1, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":14})", 0, 0, 0, ""},
                      ErrorJsonCase{R"({"reason":-1})", 0, 0, 0, ""}));

TEST(ErrorJsonTypesTest, WrongTypesRaiseTheJsonTypeError) {
    // The reason is stricter than status and code: a fraction or a boolean is refused here, though
    // 503.9 and true are accepted for the other two further down. The first three texts fail
    // because their root is no object.
    for (const char* text : {R"([])", R"("text")", R"(null)", R"({"reason":1.5})", R"({"status":"500"})",
                             R"({"code":"1"})", R"({"message":3})", R"({"reason":true})"}) {
        EXPECT_THROW(JniErrorInfo::fromJson(json::parse(text)), json::type_error) << text;
    }
}

// Integers from Java are checked, never wrapped nor converted out of range.
TEST(ErrorJsonTypesTest, IntegersOutsideTheirRangeRaiseTheJsonOutOfRangeError) {
    // The first two values lie one step outside int32_t. 9223372036854775808 is 2^63, which the
    // JSON library holds as unsigned, and 18446744073709551616 is 2^64, which it can hold only as
    // a double, so the range check has to cover integer and floating forms alike.
    for (const char* text : {R"({"status":2147483648})", R"({"code":-2147483649})", R"({"status":3e31})",
                             R"({"code":-1e300})", R"({"status":9223372036854775808})",
                             R"({"status":18446744073709551616})"}) {
        EXPECT_THROW(JniErrorInfo::fromJson(json::parse(text)), json::out_of_range) << text;
    }
}

TEST(ErrorJsonTypesTest, IntegersAtTheirBoundsAndReasonsOfAnySizeAreRead) {
    // Fractions are cut toward zero, so 503.9 becomes 503, and true counts as 1. A reason too
    // large for int32_t gives 0 and no exception, unlike a status or code of that size.
    const std::vector<ErrorJsonCase> cases = {
        {R"({"status":2147483647,"code":-2147483648})", 0, 2147483647, -2147483648, ""},
        {R"({"status":503.9,"code":true})", 0, 503, 1, ""},
        // Numbers that fit no reason give the unspecified one.
        {R"({"reason":18446744073709551615})", 0, 0, 0, ""},
        {R"({"reason":9223372036854775808})", 0, 0, 0, ""},
        {R"({"reason":-9223372036854775808})", 0, 0, 0, ""},
        // Members the error does not read may hold anything.
        {R"({"reason":"Timeout","correlation_id":18446744073709551617})", 2, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const JniErrorInfo error = JniErrorInfo::fromJson(json::parse(c.text));
        EXPECT_EQ(error.reason, c.reason) << c.text;
        EXPECT_EQ(error.status, c.status) << c.text;
        EXPECT_EQ(error.code, c.code) << c.text;
    }
}

TEST(ReasonCodeTest, MapsEveryReason) {
    // Pairs of a reason and its expected code. Reasons 8 and 9 share code 6, 10 and 11 share 5,
    // and 1, 2 and 13 have codes of their own. The rest, with the unknown 14 and -3 among them,
    // give 1.
    const std::vector<std::pair<int32_t, int32_t>> table = {
        {0, 1}, {1, 2}, {2, 3}, {3, 1}, {4, 1}, {5, 1},  {6, 1},  {7, 1},
        {8, 6}, {9, 6}, {10, 5}, {11, 5}, {12, 1}, {13, 7}, {14, 1}, {-3, 1},
    };
    for (const auto& [reason, code] : table) EXPECT_EQ(errorCodeForReason(reason), code) << reason;
}

TEST(ReasonCodeTest, CancelAndTimeoutHaveTheirOwnMessages) {
    // For reasons 1 and 2 a fixed text replaces the one from Java; for 11 the Java text passes
    // through.
    EXPECT_EQ(errorMessageForReason({1, 0, 0, "java text"}), error_codes::kCancelledMessage);
    EXPECT_EQ(errorMessageForReason({2, 0, 0, "java text"}), error_codes::kCommandTimeoutMessage);
    EXPECT_EQ(errorMessageForReason({11, 0, 0, "java text"}), "java text");
}

TEST(SuccessJsonTest, ReadsStatusPayloadAndHeadersInOrder) {
    // The payload is a JSON string whose content happens to be JSON, and it must stay text.
    // Headers come out sorted by name, so A precedes B although the text lists B first, and an
    // array gives one entry per element, in array order.
    const JavaReply reply = parseSuccessJson(json::parse(
        R"({"statusCode":201,"status":"Created","payload":"{\"a\":1}","headers":{"B":"3","A":["1","2"]}})"));
    EXPECT_EQ(reply.statusCode, 201);
    EXPECT_EQ(reply.status, "Created");
    EXPECT_EQ(reply.payload, R"({"a":1})");
    EXPECT_THAT(reply.headers, ::testing::ElementsAre(std::pair<const std::string, std::string>("A", "1"),
                                                      std::pair<const std::string, std::string>("A", "2"),
                                                      std::pair<const std::string, std::string>("B", "3")));
}

TEST(SuccessJsonTest, ConvertsTheStatusCodeLoosely) {
    EXPECT_EQ(parseSuccessJson(json::parse(R"({"statusCode":204.9,"status":"","payload":""})")).statusCode, 204);
    EXPECT_EQ(parseSuccessJson(json::parse(R"({"statusCode":true,"status":"","payload":""})")).statusCode, 1);
    EXPECT_TRUE(parseSuccessJson(json::parse(R"({"statusCode":200,"status":"","payload":""})")).headers.empty());
}

TEST(SuccessJsonTest, HeadersThatAreNoObjectAreIgnored) {
    // Tolerance ends at the outer type: headers that are an object with a number inside raise a
    // type error, as the last test shows.
    for (const char* headers : {R"("x")", R"(["a","b"])", "5", "null", "true", "[]"}) {
        const std::string text =
            R"({"statusCode":200,"status":"OK","payload":"","headers":)" + std::string(headers) + "}";
        JavaReply reply;
        ASSERT_NO_THROW(reply = parseSuccessJson(json::parse(text))) << headers;
        EXPECT_TRUE(reply.headers.empty()) << headers;
        EXPECT_EQ(reply.statusCode, 200);
    }
}

TEST(SuccessJsonTest, AStatusCodeOutsideTheIntRangeRaisesTheJsonOutOfRangeError) {
    // 18446744073709551615 is the largest unsigned 64-bit value; plain narrowing would turn it
    // into -1 instead of raising an error.
    for (const char* code : {"4e66", "-4e66", "2147483648", "18446744073709551615", "18446744073709551617"}) {
        const std::string text = R"({"statusCode":)" + std::string(code) + R"(,"status":"OK","payload":""})";
        EXPECT_THROW(parseSuccessJson(json::parse(text)), json::out_of_range) << code;
    }
}

TEST(SuccessJsonTest, AbsentOrMistypedMembersRaiseTheJsonTypeError) {
    // An absent member raises the same exception type as a mistyped one. The string "200" is not
    // converted to a status code, although 204.9 and true are.
    for (const char* text : {R"({"statusCode":200,"status":"OK"})", R"({"status":"OK","payload":""})",
                             R"({"statusCode":200,"payload":""})", R"({"statusCode":"200","status":"OK","payload":""})",
                             R"({"statusCode":200,"status":"OK","payload":5})",
                             R"({"statusCode":200,"status":"OK","payload":"","headers":{"A":[1]}})", R"([])"}) {
        EXPECT_THROW(parseSuccessJson(json::parse(text)), json::type_error) << text;
    }
}

}  // namespace
}  // namespace qrx::plexwire
