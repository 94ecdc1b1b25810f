#include <gmock/gmock.h>

#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;

auto* const kJvm = qrx::testing::addJvmEnvironment({true, std::vector<std::string>{"com/zelkor/util/ErrorInfo"}});

TEST(newJavaObject, ConstructsAPreloadedClassWithItsArguments) {
    JNIEnv* env = JvmEnvironment::env();
    LocalFrame frame(env, 4);
    GlobalRef error(newJavaObject(env, "com/zelkor/util/ErrorInfo", "(ILjava/lang/String;)V", jint{-3},
                                  JavaStringFromStdString(env, "no client")));
    EXPECT_EQ(error.call<int>("getCode", "()I"), -3);
    EXPECT_EQ(error.call<std::string>("getMessage", "()Ljava/lang/String;"), "no client");
}

TEST(newJavaObjectDeathTest, AClassThatWasNotPreloadedIsFatal) {
    EXPECT_DEATH(newJavaObject(JvmEnvironment::env(), "qrx/testing/Probe", "()V"),
                 IsFatalMessage("jni_loom/ClassReferenceHolder.cpp", "it != classes_.end()",
                                "Unexpected GetClass() call for: qrx/testing/Probe"));
}

TEST(newJavaObjectDeathTest, AMissingConstructorIsFatal) {
    EXPECT_DEATH(
        newJavaObject(JvmEnvironment::env(), "com/zelkor/util/ErrorInfo", "(Z)V", jboolean{JNI_TRUE}),
        IsFatalMessage("jni_loom/lookups.cpp", "!jni->ExceptionCheck()", "error during GetMethodID: <init>(Z)V"));
}

}  // namespace
}  // namespace jni_loom
