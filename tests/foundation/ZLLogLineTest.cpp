/*
 * Checks what a log statement writes and when it writes nothing. A line object takes module,
 * component, level and instance and collects the streamed values. It is tried both as a temporary
 * that ends with its statement and as a named object that lives on while the logger or level
 * changes. ScopedLogger sets up the logger with a level number for its scope, and the capture is
 * synced before its texts are compared.
 */
#include "foundation/ZLLogLine.h"

#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "foundation/LogLevel.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using testing::LogCapture;
using testing::ScopedLogger;

// One instance text and the full line expected for it.
struct LayoutCase {
    const char* instance;
    const char* expected;
};

// The leading colons matter: inside qrx, plain testing names qrx::testing, where the log helpers
// live.
class ZLLogLineLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ZLLogLineLayout, InstanceIsRightAlignedInFourColumns) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZLLogLine(logmodule::kZelkor, "ThreadedExecutor.Impl", LogLevel::Info, GetParam().instance) << "Created";
    capture.sync();
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], GetParam().expected);
}

// The column has four places: "7" gets three blanks before it, an empty instance leaves four, and
// "12345" is written whole rather than cut.
INSTANTIATE_TEST_SUITE_P(Instances, ZLLogLineLayout,
                         ::testing::Values(LayoutCase{"", "     | Zelkor ThreadedExecutor.Impl | Created"},
                                           LayoutCase{"7", "   7 | Zelkor ThreadedExecutor.Impl | Created"},
                                           LayoutCase{"12345", "12345 | Zelkor ThreadedExecutor.Impl | Created"}));

TEST(ZLLogLine, SetComponentReplacesTheComponentOnlyWithText) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZLLogLine(logmodule::kSdk, "", LogLevel::Info).setComponent("Conversation(native)") << "a";
    // Empty text here and the null pointer below both leave the earlier component standing.
    ZLLogLine(logmodule::kSdk, "Kept", LogLevel::Info).setComponent("") << "b";
    ZLLogLine(logmodule::kSdk, "Kept", LogLevel::Info).setComponent(nullptr) << "c";
    // The number limits the message, not the component: "abcdef" is cut to three characters plus
    // dots, while "Short" stays whole.
    ZLLogLine(logmodule::kSdk, "Short", LogLevel::Info).setComponent("Short", 3) << "abcdef";
    capture.sync();
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                   "     | SDK Conversation(native) | a",
                                   "     | SDK Kept | b",
                                   "     | SDK Kept | c",
                                   "     | SDK Short | abc...",
                               }));
}

TEST(ZLLogLine, BracesAndValuesAreWrittenAsTheyStand) {
    LogCapture capture;
    ScopedLogger logger(0);
    // Streamed text must not be taken for a format string, so the braces come out unchanged.
    // Values follow one another without separators, which is why -7 stands right behind the s.
    ZLLogLine(logmodule::kCommon, "Fmt", LogLevel::Info) << "{} {0} {:x} " << 42 << ' ' << std::string("s") << -7LL;
    capture.sync();
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], "     | Common Fmt | {} {0} {:x} 42 s-7");
}

TEST(ZLLogLine, TextIsCutAfterTheMaximumLength) {
    LogCapture capture;
    ScopedLogger logger(0);
    const std::string whole(2048, 'a');
    // One character over the limit: these 2049 become the first 2048 plus three dots, while
    // exactly 2048 stay as they are.
    const std::string tooLong = std::string(2048, 'b') + "c";
    ZLLogLine(logmodule::kCommon, "Cut", LogLevel::Info) << whole;
    ZLLogLine(logmodule::kCommon, "Cut", LogLevel::Info) << tooLong;
    capture.sync();
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    const std::string prefix = "     | Common Cut | ";
    EXPECT_EQ(texts[0], prefix + whole);
    EXPECT_EQ(texts[1], prefix + std::string(2048, 'b') + "...");
}

TEST(ZLLogLine, StatementBelowTheLevelIsDisabledAndWritesNothing) {
    LogCapture capture;
    // Levels count up from Trace as 0, so 3 is Warning: Info falls below it and Warning just
    // passes.
    ScopedLogger logger(3);
    {
        ZLLogLine line(logmodule::kCommon, "Level", LogLevel::Info);
        EXPECT_FALSE(line.enabled());
        // Renaming a disabled line and streaming into it stay allowed and have no effect.
        line.setComponent("Other") << "dropped";
    }
    ZLLogLine(logmodule::kCommon, "Level", LogLevel::Warning) << "kept";
    capture.sync();
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"     | Common Level | kept"}));
}

TEST(ZLLogLine, LevelOffSilencesEvenCritical) {
    LogCapture capture;
    // 6 lies one above Critical, which is 5, so no statement reaches it.
    ScopedLogger logger(6);
    ZLLogLine critical(logmodule::kCommon, "Off", LogLevel::Critical);
    EXPECT_FALSE(critical.enabled());
    critical << "dropped";
    setLogLevel(LogLevel::Trace);
    capture.sync();
    EXPECT_TRUE(capture.texts().empty());
}

TEST(ZLLogLine, WithoutTheLoggerEveryStatementIsDisabled) {
    LogCapture capture;
    {
        // No logger is loaded at this point, so even Critical is disabled.
        ZLLogLine line(logmodule::kCommon, "None", LogLevel::Critical);
        EXPECT_FALSE(line.enabled());
        line << "dropped";
    }
    {
        ScopedLogger logger(0);
        ZLLogLine line(logmodule::kCommon, "None", LogLevel::Info);
        EXPECT_TRUE(line.enabled());
    }
    // Once the logger's scope has ended, statements are disabled again, as they were before it.
    ZLLogLine after(logmodule::kCommon, "None", LogLevel::Critical);
    EXPECT_FALSE(after.enabled());
}

TEST(ZLLogLine, StatementMadeBeforeUnloadWritesNothingAfterIt) {
    LogCapture capture;
    // Held by pointer, so that it can be taken down while the line is still alive.
    auto logger = std::make_unique<ScopedLogger>(0);
    {
        ZLLogLine line(logmodule::kCommon, "Unload", LogLevel::Info);
        line << "late";
        logger.reset();
    }
    // Loading a logger again must not bring out the text of the earlier line either.
    ScopedLogger again(0);
    capture.sync();
    EXPECT_FALSE(capture.contains("late"));
}

TEST(ZLLogLine, EachLevelReachesTheAndroidLogAtItsPriorityUnderTheTag) {
    LogCapture capture;
    ScopedLogger logger(0);
    const std::pair<LogLevel, platform::LogPriority> cases[] = {
        {LogLevel::Trace, platform::LogPriority::Verbose}, {LogLevel::Debug, platform::LogPriority::Debug},
        {LogLevel::Info, platform::LogPriority::Info},     {LogLevel::Warning, platform::LogPriority::Warn},
        {LogLevel::Error, platform::LogPriority::Error},   {LogLevel::Critical, platform::LogPriority::Fatal},
    };
    for (const auto& [level, priority] : cases) {
        // Streams the level's number, which is also its position in the table: Trace writes 0 and
        // Critical 5.
        ZLLogLine(logmodule::kCommon, "Prio", level) << static_cast<int>(level);
    }
    capture.sync();
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].priority, cases[i].second) << i;
        EXPECT_EQ(entries[i].tag, "ZQV");
        EXPECT_EQ(entries[i].text, "     | Common Prio | " + std::to_string(i));
    }
}

}  // namespace
}  // namespace qrx
