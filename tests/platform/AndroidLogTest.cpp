#include "platform/AndroidLog.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"

namespace qrx::platform {
namespace {

TEST(AndroidLog, HostWritesOneLineWithLetterAndTagAndFeedsTheHook) {
    testing::LogCapture capture;
    ::testing::internal::CaptureStderr();
    androidLogWrite(LogPriority::Warn, "ZQV", "hello {}");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "W/ZQV: hello {}\n");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, LogPriority::Warn);
    EXPECT_EQ(entries[0].tag, "ZQV");
    EXPECT_EQ(entries[0].text, "hello {}");
}

TEST(AndroidLog, PriorityLetters) {
    EXPECT_EQ(priorityLetter(LogPriority::Verbose), 'V');
    EXPECT_EQ(priorityLetter(LogPriority::Debug), 'D');
    EXPECT_EQ(priorityLetter(LogPriority::Info), 'I');
    EXPECT_EQ(priorityLetter(LogPriority::Warn), 'W');
    EXPECT_EQ(priorityLetter(LogPriority::Error), 'E');
    EXPECT_EQ(priorityLetter(LogPriority::Fatal), 'F');
}

}  // namespace
}  // namespace qrx::platform
