/*
 * Pins down the text that a failed check writes before it ends the process, and shows that a
 * passing check leaves its message untouched. Small functions each fail one kind of check, and the
 * death tests run them in a child process and search its stderr for the text built by logged().
 * The other tests stay in this process and count how often operands and messages are evaluated.
 */
#include <gmock/gmock.h>

#include <string>

#include "jni_loom/FatalMessage.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::ContainsInOrder;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using ::testing::AllOf;
using ::testing::HasSubstr;

auto* const kJvm = qrx::testing::addJvmEnvironment();

const char kThisFile[] = "tests/jni_loom/FatalMessageTest.cpp";

// The whole text as the Android-log stand-in writes it: "E/jni_loom: ", the seven
// lines, and the stand-in's own line end.
std::string logged(int line, const std::string& condition, const std::string& message) {
    return "E/jni_loom: \n\n#\n# Fatal error in " + std::string(__FILE__) + ", line " + std::to_string(line) +
           "\n# Check failed: " + condition + "\n# " + message + "\n#\n\n";
}

// The expected line numbers count from the constants, so the layout here is fixed.
// clang-format off
constexpr int kPlainLine = __LINE__ + 2;
void failPlain() {
    JNI_LOOM_CHECK(1 + 1 == 3) << "sum of " << 1 << " and " << 1 << " at " << reinterpret_cast<void*>(0xbeef);
}

// The offset steps over the function's head and its two locals to reach the check, so adding
// anything in between means changing it.
constexpr int kComparisonLine = __LINE__ + 4;
void failComparison() {
    int left = 2;
    int right = 3;
    JNI_LOOM_CHECK_EQ(left, right) << "values differ";
}

// A function and not a literal, so that the expected text shows the source "five()" apart from its
// value 5.
int five() { return 5; }
constexpr int kLessLine = __LINE__ + 1;
void failLess() { JNI_LOOM_CHECK_LT(five(), 4) << "too big"; }
// clang-format on

void failWithPendingException(JNIEnv* env) {
    // The failed lookup leaves a NoClassDefFoundError pending in env, which is what the next check
    // reacts to.
    env->FindClass("qrx/testing/Missing");
    JNI_LOOM_CHECK_EXCEPTION(env) << "while looking up";
}

TEST(FatalMessageDeathTest, APlainCheckWritesItsSevenLines) {
    // Matched as a substring because the child's stderr may hold other output around the message.
    EXPECT_DEATH(failPlain(), HasSubstr(logged(kPlainLine, "1 + 1 == 3", "sum of 1 and 1 at 0xbeef")));
}

TEST(FatalMessageDeathTest, AComparisonCheckCarriesBothValues) {
    EXPECT_DEATH(failComparison(), HasSubstr(logged(kComparisonLine, "left == right (2 vs. 3)", "values differ")));
    EXPECT_DEATH(failLess(), HasSubstr(logged(kLessLine, "five() < 4 (5 vs. 4)", "too big")));
}

TEST(FatalMessageDeathTest, APendingJavaExceptionIsDescribedBeforeTheMessage) {
    EXPECT_DEATH(failWithPendingException(JvmEnvironment::env()),
                 AllOf(IsFatalMessage(kThisFile, "!env->ExceptionCheck()", "while looking up"),
                       ContainsInOrder("java.lang.NoClassDefFoundError: qrx/testing/Missing", "E/jni_loom: ")));
}

TEST(FatalMessage, APassingCheckNeitherFormatsNorEvaluatesItsMessage) {
    int evaluated = 0;
    auto count = [&] { return ++evaluated; };
    // Each streamed count() would raise the counter if it ran, so a final 0 shows that both
    // messages were skipped.
    JNI_LOOM_CHECK(true) << count();
    JNI_LOOM_CHECK_EQ(1, 1) << count();
    EXPECT_EQ(evaluated, 0);
}

TEST(FatalMessage, AComparisonEvaluatesEachOperandOnce) {
    int calls = 0;
    auto next = [&] { return ++calls; };
    // next() returns 1, and 1 < 10 passes. A macro that used its operand once to compare and again
    // to print would leave calls at 2.
    JNI_LOOM_CHECK_LT(next(), 10);
    EXPECT_EQ(calls, 1);
}

TEST(MakeCheckOpString, IsTheSourceWithBothValues) {
    EXPECT_EQ(MakeCheckOpString(0, -7, "0 == x"), "0 == x (0 vs. -7)");
}

}  // namespace
}  // namespace jni_loom
