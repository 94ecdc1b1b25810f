/*
 * Drives the library's load and unload entry points and the native that sets the log level, the
 * way Java would. The tests write a probe line at each level and see from the captured log which
 * ones came through. Load state and log level belong to the whole process, so loading goes through
 * a helper that does it once, and each parameterised case sets its own starting level. A second
 * load and the unload are tried in child processes, which leaves the state of the other tests
 * untouched.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "foundation/ZLLogLine.h"
#include "jni/JniOnLoad.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/jni_loom.h"
#include "tests/support/LogCapture.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace chat {
namespace {

using qrx::LogLevel;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using qrx::testing::LogCapture;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// JNI_OnLoad hands the VM to jni_loom itself, as the VM's loading does.
auto* const kJvm = qrx::testing::addJvmEnvironment({/*initJniLoom=*/false, std::nullopt});

// Both writtenLevels and from walk this list in order, so their results can be compared element by
// element.
const std::vector<LogLevel> kLevels = {LogLevel::Trace,   LogLevel::Debug, LogLevel::Info,
                                       LogLevel::Warning, LogLevel::Error, LogLevel::Critical};

// The local static makes the first caller load the library and gives later callers the remembered
// version. Calling JNI_OnLoad directly a second time would abort the process.
jint loadOnce() {
    static const jint version = JNI_OnLoad(JvmEnvironment::vm(), nullptr);
    return version;
}

// Calls the exported function directly, without going through Java, so there is no receiver to
// pass.
void setLevel(jint index) {
    Java_com_zelkor_conversations_ConversationsClientImpl_nativeSetLogLevel(JvmEnvironment::env(), nullptr, index);
}

// Puts the numeric level in the text, so a captured line can be matched to the level it was
// written at.
std::string probeText(LogLevel level) { return "probe " + std::to_string(static_cast<int>(level)); }

// The levels of the probes written at the current level. Leaves the level at trace.
std::vector<LogLevel> writtenLevels() {
    LogCapture capture;
    for (LogLevel level : kLevels) qrx::ZLLogLine(qrx::logmodule::kSdk, "Probe", level) << probeText(level);
    // The marker of sync needs a level that writes it; the queue keeps the order.
    setLevel(2);
    capture.sync();
    std::vector<LogLevel> written;
    for (LogLevel level : kLevels)
        if (capture.contains(probeText(level))) written.push_back(level);
    return written;
}

// For example, from(LogLevel::Warning) gives Warning, Error and Critical.
std::vector<LogLevel> from(LogLevel least) {
    std::vector<LogLevel> levels;
    for (LogLevel level : kLevels)
        if (level >= least) levels.push_back(level);
    return levels;
}

// The value 65542 is 0x00010006, JNI_VERSION_1_6. The probes go out after loading but before any
// level is set, so this holds only if no earlier test in the process has set one. Level 2 is then
// chosen to let the marker of sync through.
TEST(JniOnLoad, ReturnsJni16AndWritesNothingBeforeJavaSetsALevel) {
    LogCapture capture;
    EXPECT_EQ(loadOnce(), 65542);
    for (LogLevel level : kLevels) qrx::ZLLogLine(qrx::logmodule::kSdk, "Probe", level) << "before any level";
    setLevel(2);
    capture.sync();
    EXPECT_THAT(capture.texts(), IsEmpty());
    // Every class of the table is held.
    for (const char* name : kJavaClassNames) EXPECT_NE(jni_loom::FindClass(name), nullptr) << name;
}

// The starting level is chosen so that the index has a visible effect: from 8, which writes
// nothing, any probe that appears is due to the index. The cases for 8 and for indices outside the
// table start from a level that does write.
struct LevelCase {
    jint before;
    jint index;
    std::vector<LogLevel> written;
    bool jniLoomLines;
};

class NativeSetLogLevelTest : public ::testing::TestWithParam<LevelCase> {
protected:
    // Loads the library even when this suite is run on its own.
    void SetUp() override { loadOnce(); }
};

TEST_P(NativeSetLogLevelTest, SelectsTheNativeLevel) {
    setLevel(GetParam().before);
    setLevel(GetParam().index);
    // Has to come before writtenLevels, which sets level 2 and so turns jni_loom's lines on.
    EXPECT_EQ(jni_loom::debugLogging(), GetParam().jniLoomLines);
    EXPECT_THAT(writtenLevels(), ElementsAreArray(GetParam().written));
}

// Indices 0, 1 and 3 all write from Debug up, but of these only 3 turns on jni_loom's own lines.
// In the case {4, 9}, 4 selects Info and 9 is outside the table, so Info and above are still
// written.
INSTANTIATE_TEST_SUITE_P(JavaIndices, NativeSetLogLevelTest,
                         ::testing::Values(LevelCase{8, 0, from(LogLevel::Debug), false},
                                           LevelCase{8, 1, from(LogLevel::Debug), false},
                                           LevelCase{8, 2, from(LogLevel::Trace), true},
                                           LevelCase{8, 3, from(LogLevel::Debug), true},
                                           LevelCase{8, 4, from(LogLevel::Info), false},
                                           LevelCase{8, 5, from(LogLevel::Warning), false},
                                           LevelCase{8, 6, from(LogLevel::Error), false},
                                           LevelCase{8, 7, from(LogLevel::Critical), false},
                                           LevelCase{2, 8, {}, false},
                                           // Outside the table the level stays; jni_loom's lines go off.
                                           LevelCase{2, -1, from(LogLevel::Trace), false},
                                           LevelCase{4, 9, from(LogLevel::Info), false}));

// Runs in a child process that does both loads itself, so the test does not depend on another
// having loaded the library.
TEST(JniOnLoadDeathTest, ASecondLoadIsFatal) {
    EXPECT_DEATH(
        {
            loadOnce();
            JNI_OnLoad(JvmEnvironment::vm(), nullptr);
        },
        IsFatalMessage("jni_loom/jni_loom.cpp", "!g_jvm", "InitGlobalJniVariables!"));
}

TEST(JniUnloadDeathTest, AfterUnloadNothingIsWrittenAndNoClassIsHeld) {
    // The child reports through its exit code: 0 only if the unload line was captured and a
    // critical line is disabled afterwards. Leaving with _exit skips destructors and exit
    // handlers, which would otherwise run after the unload.
    EXPECT_EXIT(
        {
            LogCapture capture;
            loadOnce();
            setLevel(3);
            JNI_Unload();
            // The line before the logger went is still written.
            const bool unloadLogged = capture.waitFor("Unload()");
            qrx::ZLLogLine after(qrx::logmodule::kSdk, "Probe", LogLevel::Critical);
            after << "after unload";
            _exit(unloadLogged && !after.enabled() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A new child, so the load and unload are repeated; what the first child did ended with it.
    EXPECT_DEATH(
        {
            loadOnce();
            JNI_Unload();
            jni_loom::FindClass("com/zelkor/util/ErrorInfo");
        },
        HasSubstr("FindClass without a class reference holder: com/zelkor/util/ErrorInfo"));
}

}  // namespace
}  // namespace chat
