/*
 * Checks how an integer setting is read from its text, with a map as the configuration. Each case
 * gets a new provider and log capture, so the log lines of one case cannot satisfy the check of
 * another. The result and the logged warning are checked together.
 */
#include <gtest/gtest.h>

#include <map>

#include "commands/readIntParameter.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

class MapProvider : public IZDConfigurationProvider {
public:
    std::map<std::string, std::string> values;
    optional<std::string> get(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return {};
        return it->second;
    }
};

TEST(readIntParameterTest, ReadsDecimalTextOrFallsBack) {
    struct Case {
        optional<std::string> text;
        int expected;
        const char* warning;
    };
    const char* kInvalid = "Common Config | invalid parameter set for QRXKey, using default=90000";
    const char* kRange = "Common Config | parameter out of range for QRXKey, using default=90000";
    // Leading spaces, a sign and trailing text are accepted, so "120ms" gives 120. The int limit
    // 2147483647 is kept, while 2147483648 falls back to 90000 with a warning.
    const Case cases[] = {
        {{}, 90000, nullptr},
        {std::string("1500"), 1500, nullptr},
        {std::string("  -42"), -42, nullptr},
        {std::string("+7"), 7, nullptr},
        {std::string("120ms"), 120, nullptr},
        {std::string("2147483647"), 2147483647, nullptr},
        {std::string("abc"), 90000, kInvalid},
        {std::string(""), 90000, kInvalid},
        {std::string("2147483648"), 90000, kRange},
        {std::string("-99999999999"), 90000, kRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<unset>"));
        testing::LogCapture capture;
        testing::ScopedLogger logger(0);
        MapProvider provider;
        // An unset key falls back silently, unlike an empty text, which is reported as invalid.
        if (c.text) provider.values["QRXKey"] = *c.text;
        EXPECT_EQ(readIntParameter(provider, "QRXKey", 90000), c.expected);
        capture.sync();
        if (c.warning) {
            EXPECT_TRUE(capture.contains(c.warning));
        } else {
            EXPECT_TRUE(capture.texts().empty());
        }
    }
}

}  // namespace
}  // namespace qrx
