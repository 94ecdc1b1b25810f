#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include "foundation/ZLLogLine.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

TEST(Logger, JavaIndexTableMapsEveryIndex) {
    const std::optional<LogLevel> expected[] = {
        LogLevel::Debug, LogLevel::Debug, LogLevel::Trace,    LogLevel::Debug, LogLevel::Info,
        LogLevel::Warning, LogLevel::Error, LogLevel::Critical, LogLevel::Off,
    };
    for (int i = 0; i < 9; ++i) EXPECT_EQ(logLevelForJavaIndex(i), expected[i]) << i;
    EXPECT_EQ(logLevelForJavaIndex(-1), std::nullopt);
    EXPECT_EQ(logLevelForJavaIndex(9), std::nullopt);
}

TEST(Logger, InstalledLoggerIsSilentUntilALevelIsSet) {
    testing::LogCapture capture;
    installLogger();
    ZLLogLine line(logmodule::kSdk, "JNI", LogLevel::Critical);
    EXPECT_FALSE(line.enabled());
    setLogLevel(*logLevelForJavaIndex(4));
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Debug).enabled());
    EXPECT_TRUE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Info).enabled());
    dropLoggers();
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical).enabled());
}

}  // namespace
}  // namespace qrx
