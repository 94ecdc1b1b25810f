/*
 * Checks how a reply's payload becomes JSON and how that JSON, together with the HTTP status,
 * becomes an error or none. The helpers build on each other: parseJsonPayload gives the JSON,
 * parseErrorInfo reads an error record from it, and getResponseError adds the rules that depend on
 * the reply's status. Bad input is reported by a discarded value or an empty optional and by a log
 * line, so the fixture captures the log as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/commandReplies.h"
#include "commands/jsonValues.h"
#include "tests/support/LogCapture.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The payload is null because getResponseError takes the parsed JSON as a separate argument; only
// the status and its text matter here.
ZNHttpResponse response(int status, std::string statusText = "Status Text") {
    return ZNHttpResponse(IZNHttpResponse(status, std::move(statusText), {}), nullptr);
}

class CommandRepliesTest : public ::testing::Test {
protected:
    // Syncs before searching. The capture lasts for the whole test, so a text must be specific
    // enough not to match a line logged by an earlier step.
    bool logged(const std::string& text) {
        capture_.sync();
        return capture_.contains(text);
    }
    testing::LogCapture capture_;
    testing::ScopedLogger logger_{0};
};

TEST_F(CommandRepliesTest, ParseJsonPayload) {
    EXPECT_TRUE(parseJsonPayload(nullptr).is_discarded());
    EXPECT_TRUE(parseJsonPayload(makeStringPayload("")).is_discarded());
    EXPECT_TRUE(logged("Chat VRT | Empty payload"));
    EXPECT_TRUE(parseJsonPayload(makeStringPayload("{broken")).is_discarded());
    EXPECT_TRUE(logged("Chat VRT | Failed to parse JSON payload: [json.exception.parse_error"));
    // Well-formed JSON, 257 arrays deep, that is refused for its depth alone and logged in the
    // form of a parse error.
    const std::string tooDeep = std::string(257, '[') + std::string(257, ']');
    EXPECT_TRUE(parseJsonPayload(makeStringPayload(tooDeep)).is_discarded());
    EXPECT_TRUE(
        logged("Failed to parse JSON payload: [json.exception.parse_error.101] parse error: JSON nested deeper"));
    EXPECT_EQ(parseJsonPayload(makeStringPayload("[1,2]")), json::array({1, 2}));
    EXPECT_EQ(parseJsonPayload(makeStringPayload("\"text\"")), json("text"));
    EXPECT_EQ(parseJsonPayload(makeBytePayload({'{', '}'})), json::object());
}

TEST_F(CommandRepliesTest, ParseErrorInfo) {
    struct Case {
        const char* body;
        bool parsed;
        int32_t status;
        int32_t code;
    };
    // A usable code and a text message are required; the status is optional. A missing, negative,
    // fractional or text status falls back to the code, so 20404 fills both fields. The code is
    // read more loosely: true gives 1 and 2.7 gives 2. Wrapped to 32 bits, 4295021303 would pass
    // for the code 54007, which is why it is refused.
    const Case cases[] = {
        {R"({"code":20404,"message":"Not found","status":404})", true, 404, 20404},
        {R"({"code":20404,"message":"Not found"})", true, 20404, 20404},
        {R"({"code":1,"message":"m","status":-5})", true, 1, 1},
        {R"({"code":1,"message":"m","status":404.0})", true, 1, 1},
        {R"({"code":1,"message":"m","status":"404"})", true, 1, 1},
        {R"({"code":true,"message":"m"})", true, 1, 1},
        {R"({"code":2.7,"message":"m"})", true, 2, 2},
        // Out of the int range a code is no code and a status no status: never wrapped.
        {R"({"code":4295021303,"message":"m"})", false, 0, 0},
        {R"({"code":-2147483649,"message":"m"})", false, 0, 0},
        {R"({"code":3e31,"message":"m"})", false, 0, 0},
        {R"({"code":1,"message":"m","status":3000000000})", true, 1, 1},
        {R"({"code":1,"message":"m","status":18446744073709551615})", true, 1, 1},
        {R"({"message":"m"})", false, 0, 0},
        {R"({"code":"1","message":"m"})", false, 0, 0},
        {R"({"code":1})", false, 0, 0},
        {R"({"code":1,"message":5})", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        optional<ZErrorInfo> error = parseErrorInfo(json::parse(c.body));
        ASSERT_EQ(error.has_value(), c.parsed);
        if (!c.parsed) continue;
        EXPECT_EQ(error->status, c.status);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, std::string(c.body).find("Not found") != std::string::npos ? "Not found" : "m");
    }
    EXPECT_TRUE(logged("Chat VRT | Could not parse error info: "));
}

TEST_F(CommandRepliesTest, GetResponseError) {
    struct Case {
        int status;
        const char* body;
        bool error;
        int32_t errorStatus;
        int32_t code;
        const char* message;
    };
    // An error record fails the reply even under a 200. Without one, a 202 with a resource URL
    // gives an error that carries the URL as its message, and a 404 falls back to the HTTP status
    // and status text. When the record's status and code are both 0, a failed reply uses its HTTP
    // status, such as 503.
    const Case cases[] = {
        {202, R"({"resource_url":"https://aim.zelkor.com/v1/Messages/IM1"})", true, 202, 0,
         "https://aim.zelkor.com/v1/Messages/IM1"},
        {202, R"({"other":1})", false, 0, 0, ""},
        {200, R"({"sid":"x"})", false, 0, 0, ""},
        {200, R"({"code":50,"message":"bad"})", true, 50, 50, "bad"},
        {404, R"({"code":20404,"message":"gone","status":404})", true, 404, 20404, "gone"},
        {404, R"({"code":20404,"message":"gone"})", true, 20404, 20404, "gone"},
        {404, R"({"other":1})", true, 404, 0, "Status Text"},
        // An error record that names neither a code nor a status still fails the reply.
        {503, R"({"code":0,"message":"busy"})", true, 503, 0, "busy"},
        {500, R"({"code":0,"message":"down","status":0})", true, 500, 0, "down"},
        // A 2xx reply keeps such a record's status 0: it must not pose as a conflict.
        {202, R"({"code":0,"message":"https://elsewhere"})", true, 0, 0, "https://elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        optional<ZErrorInfo> error = getResponseError(response(c.status), json::parse(c.body));
        ASSERT_EQ(error.has_value(), c.error);
        if (!c.error) continue;
        EXPECT_EQ(error->status, c.errorStatus);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, c.message);
        EXPECT_FALSE(error->cause);
        // Holds for each failed reply in the table, also where the record itself says 0.
        if (c.status >= 400) {
            EXPECT_FALSE(error->isSuccessful());
        }
    }
    EXPECT_TRUE(
        logged("Chat VRT | Mutation ID conflict! Resource URL returned: https://aim.zelkor.com/v1/Messages/IM1"));
    EXPECT_TRUE(logged("Chat VRT | Could not parse Mutation ID collision payload: "));
}

// Stricter than the reading of an error code: 3.0 and true are refused here, not converted. An
// array, a null or a missing key gives an empty result and does not throw, and a number beyond 32
// bits gives none either.
TEST(JsonValuesTest, GetOptionalJsonInt) {
    struct Case {
        const char* json;
        optional<int32_t> expected;
    };
    for (const Case c :
         {Case{R"({"n":3})", 3}, Case{R"({"n":-3})", -3}, Case{R"({"n":3.0})", {}}, Case{R"({"n":"3"})", {}},
          Case{R"({"n":true})", {}}, Case{R"({"m":3})", {}}, Case{R"([3])", {}}, Case{"null", {}},
          Case{R"({"n":2147483647})", 2147483647}, Case{R"({"n":3000000000})", {}}, Case{R"({"n":-2147483649})", {}}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(getOptionalJsonInt(json::parse(c.json), "n"), c.expected);
    }
}

}  // namespace
}  // namespace qrx
