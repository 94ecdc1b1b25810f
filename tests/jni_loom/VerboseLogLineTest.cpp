#include <gmock/gmock.h>

#include "jni_loom/VerboseLogLine.h"
#include "jni_loom/jni_loom.h"
#include "tests/support/LogCapture.h"

namespace jni_loom {
namespace {

using qrx::platform::LogPriority;

class VerboseLogLineTest : public ::testing::Test {
protected:
    void TearDown() override { setDebugLogging(false); }
    qrx::testing::LogCapture capture_;
};

TEST_F(VerboseLogLineTest, IsWrittenOnlyWhileTheDebugSwitchIsOn) {
    VerboseLogLine(LogPriority::Debug) << "before";
    setDebugLogging(true);
    VerboseLogLine(LogPriority::Debug) << "debug " << 7;
    VerboseLogLine(LogPriority::Warn) << "warning at " << reinterpret_cast<void*>(0x1f);
    setDebugLogging(false);
    VerboseLogLine(LogPriority::Warn) << "after";

    const auto entries = capture_.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].priority, LogPriority::Debug);
    EXPECT_EQ(entries[0].tag, "jni_loom");
    EXPECT_EQ(entries[0].text, "debug 7");
    EXPECT_EQ(entries[1].priority, LogPriority::Warn);
    EXPECT_EQ(entries[1].tag, "jni_loom");
    EXPECT_EQ(entries[1].text, "warning at 0x1f");
}

}  // namespace
}  // namespace jni_loom
