/*
 * Exercises the logger's life cycle: install, set a level, log, drop. A statement is enabled only
 * while a logger is installed and a level set after that installation admits it. The state is
 * reached through free functions and shared between tests, so those that install a logger also
 * drop it. The last test runs the cycle against threads that keep logging.
 */
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/ZLLogLine.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

// Indexes 0 and 1 map to Debug, as 3 does, so the table is not a plain offset; -1 and 9, just
// outside it, give no level.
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
    // Index 4 is Info, so Debug stays off and Info passes.
    setLogLevel(*logLevelForJavaIndex(4));
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Debug).enabled());
    EXPECT_TRUE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Info).enabled());
    dropLoggers();
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical).enabled());
}

// Statements read a threshold kept beside the logger; it must follow the
// logger's own state whatever the order of the calls.
TEST(Logger, ALevelSetWithoutALoggerEnablesNothing) {
    testing::LogCapture capture;
    setLogLevel(LogLevel::Trace);
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical).enabled());
    // The Trace level set before this call is not carried over; a level has to be set after
    // installing.
    installLogger();
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical).enabled());
    setLogLevel(LogLevel::Warning);
    EXPECT_TRUE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Warning).enabled());
    dropLoggers();
    setLogLevel(LogLevel::Trace);
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical).enabled());
    // Streams into a disabled line; the capture check at the end shows that the text went nowhere.
    ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical) << "after unload";
    installLogger();
    setLogLevel(LogLevel::Off);
    EXPECT_FALSE(ZLLogLine(logmodule::kSdk, "JNI", LogLevel::Critical).enabled());
    dropLoggers();
    EXPECT_FALSE(capture.contains("after unload"));
}

// Loading, level changes and unloading race with statements on other threads:
// no statement may touch a logger that is gone (ThreadSanitizer and
// AddressSanitizer watch this one).
TEST(Logger, StatementsOnOtherThreadsSurviveLoadsAndUnloads) {
    testing::LogCapture capture;
    constexpr int kThreads = 4;
    // The extra arrival is the test thread, so the rounds begin only once the four logging threads
    // have started.
    testing::Latch started(kThreads + 1);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            started.arriveAndWait();
            while (!done.load()) ZLLogLine(logmodule::kCommon, "Race", LogLevel::Error) << "line";
        });
    }
    started.arriveAndWait();
    for (int round = 0; round < 50; ++round) {
        installLogger();
        // Odd rounds admit the Error statements and even rounds filter them out, so the threads
        // meet both settings.
        setLogLevel(round % 2 ? LogLevel::Error : LogLevel::Critical);
        setLogLevel(LogLevel::Off);
        dropLoggers();
    }
    done = true;
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(ZLLogLine(logmodule::kCommon, "Race", LogLevel::Critical).enabled());
}

}  // namespace
}  // namespace qrx
