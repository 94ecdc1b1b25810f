#include <gmock/gmock.h>

#include <sstream>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::ContainsInOrder;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using ::testing::AllOf;

auto* const kJvm = qrx::testing::addJvmEnvironment();

const char kSource[] = "jni_loom/lookups.cpp";

class LookupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        probeClass_ = env_->FindClass("qrx/testing/Probe");
        probe_ = env_->NewObject(probeClass_, env_->GetMethodID(probeClass_, "<init>", "()V"));
        ASSERT_NE(probe_, nullptr);
    }
    void TearDown() override {
        setDebugLogging(false);
        env_->DeleteLocalRef(probe_);
        env_->DeleteLocalRef(probeClass_);
    }

    JNIEnv* env_ = JvmEnvironment::env();
    jclass probeClass_ = nullptr;
    jobject probe_ = nullptr;
};

TEST_F(LookupsTest, GetMethodIDLogsTheIdOnlyWhileDebugging) {
    qrx::testing::LogCapture capture;
    EXPECT_NE(GetMethodID(env_, probeClass_, "touch", "()V"), nullptr);
    EXPECT_TRUE(capture.texts().empty());

    setDebugLogging(true);
    jmethodID answer = GetMethodID(env_, probeClass_, "answer", "()I");
    EXPECT_EQ(env_->CallIntMethod(probe_, answer), 42);
    qrx::testing::expectNoException(env_);
    std::ostringstream expected;
    expected << "Got method ID 0x" << std::hex << reinterpret_cast<uintptr_t>(answer) << " for method answer()I";
    EXPECT_THAT(capture.texts(), ::testing::ElementsAre(expected.str()));
}

TEST_F(LookupsTest, FieldsAreRead) {
    EXPECT_EQ(GetLongField(env_, probe_, GetFieldID(env_, probeClass_, "handle", "J")), -1234567890123LL);

    LocalFrame frame(env_, 2);
    jobject text = GetObjectField(env_, probe_, GetFieldID(env_, probeClass_, "text", "Ljava/lang/String;"));
    EXPECT_EQ(JavaToStdString(env_, static_cast<jstring>(text)), "field text");

    jclass objectClass = GetObjectClass(env_, probe_);
    EXPECT_TRUE(env_->IsSameObject(objectClass, probeClass_));
}

// (HotSpot stores only the low bit of a jboolean, so a stored 2 cannot be read back.)
TEST_F(LookupsTest, BooleanFieldsAreRead) {
    jfieldID flag = GetFieldID(env_, probeClass_, "flag", "Z");
    EXPECT_FALSE(GetBooleanField(env_, probe_, flag));
    env_->SetBooleanField(probe_, flag, JNI_TRUE);
    EXPECT_TRUE(GetBooleanField(env_, probe_, flag));
}

TEST_F(LookupsTest, DeathTestAMissingMethodIsFatalAfterTheJavaError) {
    EXPECT_DEATH(GetMethodID(env_, probeClass_, "missing", "()V"),
                 AllOf(IsFatalMessage(kSource, "!jni->ExceptionCheck()", "error during GetMethodID: missing()V"),
                       ContainsInOrder("java.lang.NoSuchMethodError: missing", "E/jni_loom: ")));
}

TEST_F(LookupsTest, DeathTestAMissingFieldIsFatal) {
    EXPECT_DEATH(GetFieldID(env_, probeClass_, "missing", "J"),
                 IsFatalMessage(kSource, "!jni->ExceptionCheck()", "error during GetFieldID"));
}

TEST_F(LookupsTest, DeathTestANullObjectFieldIsFatal) {
    EXPECT_DEATH(GetObjectField(env_, probe_, GetFieldID(env_, probeClass_, "empty", "Ljava/lang/Object;")),
                 IsFatalMessage(kSource, "o", "GetObjectField returned NULL"));
}

}  // namespace
}  // namespace jni_loom
