/*
 * Table-driven checks of ParseTimestamp, which turns a UTC text into seconds since the Unix epoch,
 * or into no value plus a warning. Each case runs with a log capture in place, so the returned
 * value and the whole warning output are checked together: a good text must log nothing, a refused
 * one exactly one line.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/timestamps.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using testing::LogCapture;
using testing::ScopedLogger;

struct TimestampCase {
    std::string text;
    // Empty for a refused text. No number could stand for failure, since -1 is an ordinary result:
    // the last second before the epoch.
    optional<int64_t> seconds;
    std::string warning;  // the whole warning line's text; empty when none
};

void PrintTo(const TimestampCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseTimestampTest : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(ParseTimestampTest, ParsesOrWarns) {
    const TimestampCase& c = GetParam();
    LogCapture capture;
    ScopedLogger logger(0);
    EXPECT_EQ(ParseTimestamp(c.text), c.seconds);
    capture.sync();
    const std::vector<LogCapture::Entry> entries = capture.entries();
    if (c.warning.empty()) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    // An ASSERT, because entries[0] below would be out of bounds if nothing had been logged.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "     | Tessel ParseTimestamp | " + c.warning);
    EXPECT_EQ(entries[0].priority, platform::LogPriority::Warn);
}

// The refusals show the order of the checks: an empty text is reported for its missing 'Z', not
// its length, and later warnings quote the text with the 'Z' cut off. The length is counted after
// that cut: 19 characters up to the seconds, a dot and six digits make 26.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTimestampTest,
    ::testing::Values(
        TimestampCase{"2020-01-02T03:04:05Z", 1577934245, ""},
        // The fraction is dropped, never rounded.
        TimestampCase{"2020-01-02T03:04:05.999Z", 1577934245, ""},
        TimestampCase{"2020-01-02T03:04:05.000Z", 1577934245, ""},
        // Beyond a 32-bit time_t (its first second past, then later), and beyond 32 unsigned bits.
        TimestampCase{"2038-01-19T03:14:08Z", 2147483648, ""},
        TimestampCase{"2040-06-30T12:00:00Z", 2224670400, ""}, TimestampCase{"2106-02-07T06:28:16Z", 4294967296, ""},
        TimestampCase{"1969-12-31T23:59:59Z", -1, ""}, TimestampCase{"2000-02-29T00:00:00Z", 951782400, ""},
        TimestampCase{"2020-01-02T03:04:05", {}, "Expect 'Z' postfix (UTC time): '2020-01-02T03:04:05'"},
        TimestampCase{"2020-01-02T03:04:05z", {}, "Expect 'Z' postfix (UTC time): '2020-01-02T03:04:05z'"},
        TimestampCase{"", {}, "Expect 'Z' postfix (UTC time): ''"},
        TimestampCase{"2020-01-02T03:04:05.123456Z", {}, "Unsupported length: 26 '2020-01-02T03:04:05.123456'"},
        TimestampCase{"2020-01-02T03:04Z", {}, "Unsupported length: 16 '2020-01-02T03:04'"},
        TimestampCase{"2020-01-02T03:04:05,123Z", {}, "Milliseconds separator not found: '2020-01-02T03:04:05,123'"},
        TimestampCase{"20x0-01-02T03:04:05Z", {}, "Parsing failed: '20x0-01-02T03:04:05'"},
        TimestampCase{"2020-13-02T03:04:05Z", {}, "Parsing failed: '2020-13-02T03:04:05'"},
        TimestampCase{"2020-01-02 03:04:05Z", {}, "Parsing failed: '2020-01-02 03:04:05'"}));

}  // namespace
}  // namespace qrx
