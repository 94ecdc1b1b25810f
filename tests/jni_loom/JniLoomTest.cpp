/*
 * Covers how the library receives the Java VM once per process and how threads then get a JNIEnv:
 * a Java thread keeps its own, and a native thread is attached on first use and detached when it
 * ends. Failing start-ups run in child processes, so they leave this process untouched, while the
 * attach tests share one start-up through initOnce(). To judge a thread after its end, tests bring
 * out a global reference to its java.lang.Thread and ask isAlive() from the main thread.
 */
#include <gmock/gmock.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::IsFatalMessage;
using qrx::testing::javaThreadName;
using qrx::testing::JvmEnvironment;

// The tests hand the VM to jni_loom themselves, so that its start-up can be tested too.
auto* const kJvm = qrx::testing::addJvmEnvironment({/*initJniLoom=*/false, std::nullopt});

const char kSource[] = "jni_loom/jni_loom.cpp";

jint initOnce() {
    // A second initialisation is fatal, so the static local runs it on the first call and hands
    // the same result to later callers.
    static const jint result = InitGlobalJniVariables(JvmEnvironment::vm());
    return result;
}

// The kernel's thread ID, which is the number that appears in the Java name of an attached thread.
// pthread_self() would give a different value.
long threadId() { return static_cast<long>(syscall(SYS_gettid)); }

// A global reference to the calling thread's java.lang.Thread.
jobject currentJavaThread(JNIEnv* env) {
    LocalFrame frame(env, 2);
    jclass thread = env->FindClass("java/lang/Thread");
    jmethodID current = env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;");
    jobject self = env->CallStaticObjectMethod(thread, current);
    qrx::testing::expectNoException(env);
    // A local reference would end with the frame and with the thread's attachment. The global one
    // outlives both, and the caller has to delete it.
    return env->NewGlobalRef(self);
}

bool isAlive(JNIEnv* env, jobject thread) {
    LocalFrame frame(env, 2);
    jmethodID alive = env->GetMethodID(env->FindClass("java/lang/Thread"), "isAlive", "()Z");
    const bool result = env->CallBooleanMethod(thread, alive) == JNI_TRUE;
    qrx::testing::expectNoException(env);
    return result;
}

TEST(InitGlobalJniVariablesDeathTest, ANullVmIsFatal) {
    EXPECT_DEATH(InitGlobalJniVariables(nullptr),
                 IsFatalMessage(kSource, "g_jvm", "InitGlobalJniVariables received NULL jvm?"));
}

// Needs a process in which the VM is not yet set. GoogleTest runs suites named *DeathTest before
// the others, so initOnce() has not run when the child is started.
TEST(InitGlobalJniVariablesDeathTest, ASecondCallIsFatal) {
    EXPECT_DEATH(
        {
            InitGlobalJniVariables(JvmEnvironment::vm());
            InitGlobalJniVariables(JvmEnvironment::vm());
        },
        IsFatalMessage(kSource, "!g_jvm", "InitGlobalJniVariables!"));
}

TEST(InitGlobalJniVariablesDeathTest, ACallerWithoutEnvironmentGetsMinusOne) {
    // The new thread has no JNIEnv when it calls. Its result is turned into the child's exit code,
    // 0 for the expected -1, and _exit() ends the child without running exit handlers or static
    // destructors.
    EXPECT_EXIT(
        {
            jint result = 0;
            std::thread([&] { result = InitGlobalJniVariables(JvmEnvironment::vm()); }).join();
            _exit(result == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InitGlobalJniVariables, ReturnsTheVersionOnAJavaThread) { EXPECT_EQ(initOnce(), JNI_VERSION_1_6); }

class AttachCurrentThreadTest : public ::testing::Test {
protected:
    void SetUp() override { initOnce(); }
    JNIEnv* env_ = JvmEnvironment::env();
};

TEST_F(AttachCurrentThreadTest, AJavaThreadGetsItsOwnEnvironment) {
    EXPECT_EQ(GetEnv(), env_);
    EXPECT_EQ(AttachCurrentThread(), env_);
    EXPECT_EQ(javaThreadName(env_), "main");
}

TEST_F(AttachCurrentThreadTest, ANativeThreadIsAttachedOnFirstUseOnceUnderItsNameAndId) {
    std::thread([] {
        // Set before the attachment, which takes the thread's name at that moment. Linux allows 15
        // characters, and this name has 10.
        pthread_setname_np(pthread_self(), "loom-probe");
        EXPECT_EQ(GetEnv(), nullptr);
        JNIEnv* env = AttachCurrentThread();
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(GetEnv(), env);
        const std::string name = "loom-probe - " + std::to_string(threadId());
        EXPECT_EQ(javaThreadName(env), name);
        jobject first = currentJavaThread(env);

        EXPECT_EQ(AttachCurrentThread(), env);
        jobject second = currentJavaThread(env);
        // A second attachment would have created another java.lang.Thread, so the same object
        // shows that the first one was reused.
        EXPECT_TRUE(env->IsSameObject(first, second));
        EXPECT_EQ(javaThreadName(env), name);
        env->DeleteGlobalRef(first);
        env->DeleteGlobalRef(second);
    }).join();
}

TEST_F(AttachCurrentThreadTest, ANativeThreadIsDetachedWhenItEnds) {
    jobject javaThread = nullptr;
    // Thread-specific data is cleaned up before join() returns, so the detachment has already
    // happened when isAlive() is asked.
    std::thread([&] { javaThread = currentJavaThread(AttachCurrentThread()); }).join();
    ASSERT_NE(javaThread, nullptr);
    EXPECT_FALSE(isAlive(env_, javaThread));
    env_->DeleteGlobalRef(javaThread);
}

TEST_F(AttachCurrentThreadTest, AThreadThatDetachedItselfIsLeftAlone) {
    jobject javaThread = nullptr;
    std::thread([&] {
        javaThread = currentJavaThread(AttachCurrentThread());
        // Detaches directly through the VM and then lets the thread end normally. The clean-up at
        // its end has to cope with a thread that is no longer attached.
        ASSERT_EQ(JvmEnvironment::vm()->DetachCurrentThread(), JNI_OK);
        EXPECT_EQ(GetEnv(), nullptr);
    }).join();
    EXPECT_FALSE(isAlive(env_, javaThread));
    env_->DeleteGlobalRef(javaThread);
}

TEST_F(AttachCurrentThreadTest, AThreadAttachedBySomeoneElseIsNotKept) {
    jobject javaThread = nullptr;
    std::thread([&] {
        pthread_setname_np(pthread_self(), "foreign");
        // The attachment is made without jni_loom and under a name of its own, so the name tells
        // later which side attached the thread. The JNI struct takes a plain char*, hence the
        // cast.
        JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("attached elsewhere"), nullptr};
        void* foreign = nullptr;
        ASSERT_EQ(JvmEnvironment::vm()->AttachCurrentThread(&foreign, &args), JNI_OK);
        EXPECT_EQ(AttachCurrentThread(), foreign);
        // The name is unchanged, so AttachCurrentThread() returned the existing environment
        // without attaching again.
        EXPECT_EQ(javaThreadName(AttachCurrentThread()), "attached elsewhere");
        ASSERT_EQ(JvmEnvironment::vm()->DetachCurrentThread(), JNI_OK);

        // Had jni_loom kept the foreign environment, this would end the process.
        JNIEnv* own = AttachCurrentThread();
        // Now the thread is attached by jni_loom, so its Java name is built from the pthread name
        // and the thread ID.
        EXPECT_EQ(javaThreadName(own), "foreign - " + std::to_string(threadId()));
        javaThread = currentJavaThread(own);
    }).join();
    EXPECT_FALSE(isAlive(env_, javaThread));
    env_->DeleteGlobalRef(javaThread);
}

TEST_F(AttachCurrentThreadTest, ManyThreadsAttachAndDetachIndependently) {
    constexpr int kThreads = 8;
    std::vector<jobject> javaThreads(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own slot of a vector that is already full size, so no lock
        // is needed. i is captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] { javaThreads[i] = currentJavaThread(AttachCurrentThread()); });
    }
    // All threads are joined before any slot is read or any thread is judged.
    for (auto& t : threads) t.join();
    for (jobject javaThread : javaThreads) {
        EXPECT_FALSE(isAlive(env_, javaThread));
        env_->DeleteGlobalRef(javaThread);
    }
}

// The first call stores the environment for this thread, and the direct detach leaves that stored
// pointer behind. The second call finds no attachment but a stored pointer, and that contradiction
// is fatal. The whole thread runs inside the death statement because the failure ends the process.
TEST_F(AttachCurrentThreadTest, DeathTestAThreadDetachedBehindItsBackIsFatal) {
    EXPECT_DEATH(std::thread([] {
                     AttachCurrentThread();
                     JvmEnvironment::vm()->DetachCurrentThread();
                     AttachCurrentThread();
                 }).join(),
                 IsFatalMessage(kSource, "!pthread_getspecific(g_jni_ptr)", "TLS has a JNIEnv* but not attached?"));
}

}  // namespace
}  // namespace jni_loom
