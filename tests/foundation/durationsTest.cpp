#include "foundation/durations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using ::testing::ElementsAre;
using testing::LogCapture;
using testing::ScopedLogger;

constexpr char kErrorLine[] = "     | Chat VRT | invalid duration string";

struct DurationCase {
    std::string text;
    int32_t seconds;
    bool errorLine;
};

void PrintTo(const DurationCase& c, std::ostream* os) {
    *os << '"' << (c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text) << '"';
}

class GetSeconds : public ::testing::TestWithParam<DurationCase> {};

TEST_P(GetSeconds, ConvertsAndLogs) {
    const DurationCase& c = GetParam();
    LogCapture capture;
    ScopedLogger logger(0);
    EXPECT_EQ(getSeconds(c.text), c.seconds);
    capture.sync();
    const std::string gotLine = "     | Chat VRT | getSeconds: got " + std::to_string(c.seconds);
    if (c.errorLine) {
        EXPECT_THAT(capture.texts(), ElementsAre(kErrorLine, gotLine));
    } else {
        EXPECT_THAT(capture.texts(), ElementsAre(gotLine));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Durations, GetSeconds,
    ::testing::Values(
        DurationCase{"PT30S", 30, false}, DurationCase{"P1D", 86400, false},
        DurationCase{"P1Y", 31557600, false},
        // M is a month before the T and a minute after it.
        DurationCase{"P1M", 2592000, false}, DurationCase{"PT1M", 60, false},
        DurationCase{"P1DT2H3M4S", 93784, false}, DurationCase{"P1Y1M1DT1H1M1S", 34239661, false},
        DurationCase{"P1Y2M3D", 37000800, false}, DurationCase{"PT36H", 129600, false},
        DurationCase{"PT00030S", 30, false},
        // Fractions of a second are dropped, toward zero.
        DurationCase{"PT1.5S", 1, false}, DurationCase{"PT1.9S", 1, false},
        DurationCase{"PT0.999S", 0, false},
        // Empty groups are allowed on both sides of the T.
        DurationCase{"P", 0, false}, DurationCase{"PT", 0, false}, DurationCase{"P1DT", 86400, false},
        // Texts that do not match give 0 silently.
        DurationCase{"", 0, false}, DurationCase{"P1W", 0, false}, DurationCase{"30", 0, false},
        DurationCase{"pt30s", 0, false}, DurationCase{"PT30S ", 0, false},
        DurationCase{" PT30S", 0, false}, DurationCase{"P1D2Y", 0, false},
        DurationCase{"PT1H1H", 0, false}, DurationCase{"PT.5S", 0, false},
        DurationCase{"PT1.S", 0, false}, DurationCase{"PT1.5M", 0, false},
        DurationCase{"P1DT2HT3M", 0, false}, DurationCase{"PT-5S", 0, false},
        DurationCase{"P1D\n", 0, false},
        // The largest total that fits, and the first ones that do not.
        DurationCase{"PT2147483647S", 2147483647, false}, DurationCase{"P68Y", 2145916800, false},
        DurationCase{"PT2147483648S", 0, true}, DurationCase{"P69Y", 0, true},
        DurationCase{"P24855DT3H14M8S", 0, true},
        DurationCase{"P99999999999999999999Y", 0, true},
        // Long texts from the service neither crash nor lose their value.
        DurationCase{"PT" + std::string(400, '0') + "30S", 30, false},
        DurationCase{"P" + std::string(1000000, '1') + "D", 0, true},
        DurationCase{"P" + std::string(1000000, 'x'), 0, false}));

}  // namespace
}  // namespace qrx
