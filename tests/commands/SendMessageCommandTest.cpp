/*
 * Compares the exact JSON text that SendMessageCommand puts in its request body with the text
 * expected for each mix of optional fields. Each row of the table fills a SendCase, the test
 * builds a command from it, and requestBody drains the request's stream into a string. The URL and
 * the timeout are the same in every row, so only the body varies.
 */
#include <gtest/gtest.h>

#include "commands/SendMessageCommand.h"

namespace qrx {
namespace {

struct SendCase {
    const char* name;
    std::string body;
    optional<std::string> subject;
    optional<std::string> attributes;
    optional<std::vector<std::string>> mediaSids;
    optional<std::string> contentSid;
    optional<std::string> contentVariables;
    std::string expected;
};

class SendMessageBodyTest : public ::testing::TestWithParam<SendCase> {};

// Sizes the string from the stream first and then reads straight into it, so the size must be
// taken before the read. Any command derived from BaseCommand can be passed.
std::string requestBody(const BaseCommand& command) {
    auto request = command.createRequest();
    std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
    request->inputStream().read(body.data(), static_cast<int>(body.size()));
    return body;
}

TEST_P(SendMessageBodyTest, Body) {
    const SendCase& c = GetParam();
    SendMessageCommand<MessageInfo> command({}, ZUri("https://aim.zelkor.com/v1/Conversations/CH1/Messages"),
                                            std::chrono::milliseconds(90000), c.body, c.subject, c.attributes,
                                            c.mediaSids, c.contentSid, c.contentVariables);
    EXPECT_EQ(command.commandName(), "Send Message");
    EXPECT_EQ(requestBody(command), c.expected);
}

// The comparison is by text, so key order counts: keys come out alphabetically, whatever the
// argument order. Unset fields are left out, while an empty body is still sent as "". Attributes
// and content variables travel as strings, so their inner quotes are escaped and they are not
// nested as objects.
INSTANTIATE_TEST_SUITE_P(
    Commands, SendMessageBodyTest,
    ::testing::Values(
        SendCase{"BodyOnly", "hello", {}, {}, {}, {}, {}, R"({"body":"hello"})"},
        SendCase{"EmptyBody", "", {}, {}, {}, {}, {}, R"({"body":""})"},
        SendCase{"AttributesStayText",
                 "x",
                 {},
                 std::string(R"({"a":1})"),
                 {},
                 {},
                 {},
                 R"({"attributes":"{\"a\":1}","body":"x"})"},
        SendCase{"ContentVariablesStayText",
                 "x",
                 {},
                 {},
                 {},
                 {},
                 std::string(R"({"1":"v"})"),
                 R"({"body":"x","content_variables":"{\"1\":\"v\"}"})"},
        SendCase{"MediaInGivenOrder",
                 "x",
                 {},
                 {},
                 std::vector<std::string>{"c", "a", "b"},
                 {},
                 {},
                 R"({"body":"x","media_sids":["c","a","b"]})"},
        SendCase{"Everything", "b", std::string("s"), std::string("{}"), std::vector<std::string>{"ME1"},
                 std::string("HX1"), std::string(R"({"1":"v"})"),
                 R"({"attributes":"{}","body":"b","content_sid":"HX1","content_variables":"{\"1\":\"v\"}",)"
                 R"("media_sids":["ME1"],"subject":"s"})"},
        SendCase{"NonAsciiKeptAsUtf8", "gr\xc3\xbc\xc3\x9f", {}, {}, {}, {}, {}, "{\"body\":\"gr\xc3\xbc\xc3\x9f\"}"}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qrx
