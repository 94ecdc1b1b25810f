/*
 * Checks the text that describeForLog makes from a parse failure, which must explain the error
 * without showing message content. Each case hands a broken frame to parseFrame, catches the
 * exception and compares its description with the expected text. The frames carry the word
 * "secret" in their header or body, so a leak shows up as a plain text match. A last test
 * describes an exception built by hand, without a code or a frame.
 */
#include "transport/plexwire/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/plexwire/Parser.h"

namespace qrx::plexwire {
namespace {

// A frame that parses after all is recorded as a failure and gives an empty text. ADD_FAILURE is
// used because the fatal assertions need a function that returns void.
std::string describedFailure(const std::string& frame) {
    try {
        parseFrame(std::make_shared<const std::vector<char>>(frame.begin(), frame.end()));
    } catch (const exception& error) {
        return describeForLog(error);
    }
    ADD_FAILURE() << "parsed: " << ::testing::PrintToString(frame);
    return {};
}

// The payload part is appended as it is, so a caller who wants a line end after it has to include
// it.
std::string frameOf(const std::string& header, const std::string& payloadPart = {}) {
    return "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n" + payloadPart;
}

struct LogCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    const char* name;
    std::string frame;
    std::string expected;
};

class DescribeForLog : public ::testing::TestWithParam<LogCase> {};

// Every frame holds the word "secret" in the parts that must not be shown.
TEST_P(DescribeForLog, ShowsTheErrorTheSizeAndAShortHeaderLineOnly) {
    const std::string described = describedFailure(GetParam().frame);
    EXPECT_EQ(described, "Can not parse incoming message. " + GetParam().expected);
    // Guards the table as well: an expected text that itself held the word would pass the
    // comparison above but fail here.
    EXPECT_THAT(described, ::testing::Not(::testing::HasSubstr("secret")));
}

// At 43 characters this line is too long to be shown, so the description gives only the frame's
// size: 43 plus 6 for the rest makes 49.
const std::string kLongLine = "PLEXWIRE V3.1 2 secret " + std::string(20, 'x');

// The first case adds up to 86 bytes: 18 for the first line, 55 for the header and 13 for the
// body, each with its CR LF. The real payload size of 11 leaves the CR LF out. Quotes and
// backslashes in a shown line are escaped like unprintable bytes, so "\x223" reads as a quote
// followed by 3.
INSTANTIATE_TEST_SUITE_P(
    Table, DescribeForLog,
    ::testing::Values(
        LogCase{"PayloadSizeMismatch",
                frameOf(R"({"method":"reply","id":"secret-id","payload_size":99})", "secret body\r\n"),
                "'payload_size' value is not equal to real payload size (99 != 11) "
                "[code 10, frame of 86 bytes, header line \"PLEXWIRE V3.0 53\"]"},
        LogCase{"Version", "PLEXWIRE V3.1 8\r\n\"secret\"\r\n",
                "Version is incorrect. [code 10, frame of 27 bytes, header line \"PLEXWIRE V3.1 8\"]"},
        // Without a CR LF the whole frame would be the line: nothing of it is shown.
        LogCase{"NoLineEnd", "PLEXWIRE V3.0 secret", "New line symbol is not found. [code 10, frame of 20 bytes]"},
        LogCase{"LongFirstLine", kLongLine + "\r\n{}\r\n",
                "Version is incorrect. [code 10, frame of 49 bytes]"},
        LogCase{"UnprintableBytes", std::string("PLEX\x01WIRE \"3\\ 2\r\n{}\r\n"),
                "Protocol name is incorrect. [code 10, frame of 21 bytes, header line "
                "\"PLEX\\x01WIRE \\x223\\x5c 2\"]"},
        // The JSON library quotes the token it stopped in: a string of the header.
        LogCase{"QuotedJsonToken", frameOf("{\"id\":\"secret\n\"}"),
                "[json.exception.parse_error.101] parse error at line 2, column 0: syntax error while parsing "
                "value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n "
                "[code 10, frame of 36 bytes, header line \"PLEXWIRE V3.0 16\"]"},
        LogCase{"QuotedLiteral", frameOf(R"({"id":secret})"),
                "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error while parsing "
                "value - invalid literal [code 10, frame of 33 bytes, header line \"PLEXWIRE V3.0 13\"]"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// Without a frame the brackets hold neither a size nor a header line, and the missing code is
// stated in words.
TEST(DescribeForLog, AFailureWithoutCodeOrFrameShowsItsMessage) {
    exception error;
    error << PlexwireMessageInfo("Something failed.");
    EXPECT_EQ(describeForLog(error), "Something failed. [no code]");
}

}  // namespace
}  // namespace qrx::plexwire
