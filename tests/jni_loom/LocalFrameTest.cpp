#include <gmock/gmock.h>

#include <stdexcept>
#include <thread>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::isCollected;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;

auto* const kJvm = qrx::testing::addJvmEnvironment();

// A new object held only by a local reference of the current frame; returns a weak
// reference to watch it.
jweak newLocalObject(JNIEnv* env) {
    jclass objectClass = env->FindClass("java/lang/Object");
    jobject object = env->NewObject(objectClass, env->GetMethodID(objectClass, "<init>", "()V"));
    env->DeleteLocalRef(objectClass);
    return env->NewWeakGlobalRef(object);
}

enum class Exit { End, Return, Throw };

jweak inFrame(JNIEnv* env, Exit exit) {
    jweak object = nullptr;
    try {
        [&] {
            LocalFrame frame(env, 4);
            object = newLocalObject(env);
            if (exit == Exit::Return) return;
            if (exit == Exit::Throw) throw std::runtime_error("leave");
        }();
    } catch (const std::runtime_error&) {
    }
    return object;
}

TEST(LocalFrame, ReleasesItsLocalReferencesOnEveryWayOut) {
    JNIEnv* env = JvmEnvironment::env();
    // Without a frame the main thread keeps its local references: the watch can tell.
    {
        LocalFrame outer(env, 4);
        jweak kept = newLocalObject(env);
        EXPECT_FALSE(isCollected(env, kept));
    }
    for (Exit exit : {Exit::End, Exit::Return, Exit::Throw}) {
        EXPECT_TRUE(isCollected(env, inFrame(env, exit))) << static_cast<int>(exit);
    }
}

TEST(LocalFrame, WithoutArgumentsItAttachesANativeThread) {
    std::thread([] {
        ASSERT_EQ(GetEnv(), nullptr);
        jweak object = nullptr;
        {
            LocalFrame frame;
            EXPECT_EQ(frame.env(), GetEnv());
            ASSERT_NE(frame.env(), nullptr);
            object = newLocalObject(frame.env());
            EXPECT_FALSE(frame->IsSameObject(object, nullptr));
        }
        EXPECT_TRUE(isCollected(GetEnv(), object));
    }).join();
}

TEST(LocalFrameDeathTest, AFrameTheVmRefusesIsFatal) {
    EXPECT_DEATH(
        LocalFrame(JvmEnvironment::env(), 1 << 30),
        IsFatalMessage("jni_loom/LocalFrame.cpp", "!env->PushLocalFrame(frameSize)", "Failed to PushLocalFrame"));
}

}  // namespace
}  // namespace jni_loom
