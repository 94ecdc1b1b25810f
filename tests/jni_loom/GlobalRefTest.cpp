/*
 * Exercises the owner of a JNI global reference: when it takes, replaces and releases its
 * reference, and how Java methods are called through it. The ownership tests get a Probe from
 * makeProbe(), pass it around by copy, assignment and reset, and then ask isCollected() about the
 * weak reference. The answer means something only if no stray local reference keeps the Probe
 * alive, so the helpers that create local references open a LocalFrame.
 */
#include <gmock/gmock.h>

#include <thread>

#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::ContainsInOrder;
using qrx::testing::isCollected;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using ::testing::AllOf;
using ::testing::StartsWith;

auto* const kJvm = qrx::testing::addJvmEnvironment();

// Each test watches its Java objects through weak references: an object reachable only
// through GlobalRefs is collected exactly when none of them holds a reference any more,
// so a leaked reference and a lost one both show.
class GlobalRefTest : public ::testing::Test {
protected:
    // A new Probe held only by `into`; returns a weak reference to watch it.
    jweak makeProbe(GlobalRef& into) {
        // Drops the local reference to the new probe on return. Left alive, it would keep the
        // object reachable and isCollected() could not become true.
        LocalFrame frame(env_, 4);
        jclass probeClass = env_->FindClass("qrx/testing/Probe");
        jobject probe = env_->NewObject(probeClass, env_->GetMethodID(probeClass, "<init>", "()V"));
        into.reset(probe);
        return env_->NewWeakGlobalRef(probe);
    }

    // True if ref holds a global reference to the watched object. Two references to one object may
    // differ as handles, so identity is asked of the VM.
    bool isGlobalTo(const GlobalRef& ref, jweak object) {
        return ref && env_->GetObjectRefType(ref.get()) == JNIGlobalRefType && env_->IsSameObject(ref.get(), object);
    }

    // Reads the Java counter that touch() and add() change. The class reference from
    // GetObjectClass goes with the frame.
    int touched(const GlobalRef& probe) {
        LocalFrame frame(env_, 2);
        return env_->GetIntField(probe.get(), env_->GetFieldID(env_->GetObjectClass(probe.get()), "touched", "I"));
    }

    JNIEnv* env_ = JvmEnvironment::env();
};

TEST_F(GlobalRefTest, NullStaysNullWithoutAnyJniCall) {
    // A thread that never touched the VM stays detached.
    std::thread([] {
        GlobalRef empty(nullptr);
        GlobalRef copy(empty);
        copy = empty;
        // Any JNI use above would have needed an attachment, and GetEnv() would then return an
        // environment.
        EXPECT_EQ(GetEnv(), nullptr);
    }).join();

    GlobalRef empty(nullptr);
    EXPECT_FALSE(empty);
    GlobalRef copy(empty);
    EXPECT_EQ(copy.get(), nullptr);
    copy = empty;
    copy.reset(nullptr);
    EXPECT_EQ(copy.get(), nullptr);
}

TEST_F(GlobalRefTest, ACopyOwnsItsOwnReference) {
    GlobalRef original;
    jweak object = makeProbe(original);
    {
        GlobalRef copy(original);
        // Different handles for one object: if both shared a handle, the end of the copy's scope
        // would invalidate the original.
        EXPECT_NE(copy.get(), original.get());
        EXPECT_TRUE(isGlobalTo(copy, object));
    }
    EXPECT_TRUE(isGlobalTo(original, object));
    EXPECT_EQ(original.call<int>("answer", "()I"), 42);
    EXPECT_FALSE(isCollected(env_, object));
    // The copy is already gone, so this releases the last strong reference and the probe becomes
    // collectable.
    original.reset();
    EXPECT_TRUE(isCollected(env_, object));
}

TEST_F(GlobalRefTest, AssignmentDropsTheOldReferenceAndTakesItsOwn) {
    GlobalRef first;
    GlobalRef second;
    jweak firstObject = makeProbe(first);
    jweak secondObject = makeProbe(second);
    first = second;
    EXPECT_TRUE(isGlobalTo(first, secondObject));
    EXPECT_NE(first.get(), second.get());
    // first was the only holder of its old probe, so the assignment must have released that
    // reference.
    EXPECT_TRUE(isCollected(env_, firstObject));
    second.reset();
    // The second probe survives the reset of second only because first took a reference of its
    // own.
    EXPECT_FALSE(isCollected(env_, secondObject));
    first.reset();
    EXPECT_TRUE(isCollected(env_, secondObject));
}

TEST_F(GlobalRefTest, SelfAssignmentAndResetWithTheHeldReferenceKeepIt) {
    GlobalRef ref;
    jweak object = makeProbe(ref);
    const jobject held = ref.get();
    GlobalRef& alias = ref;
    // Both sides are the same object here. An assignment that released the old reference before
    // copying would copy a dead one.
    ref = alias;
    EXPECT_EQ(ref.get(), held);
    // The argument is the very reference that ref owns, so releasing it first would leave nothing
    // valid to keep. The handle has to stay unchanged.
    ref.reset(ref.get());
    EXPECT_EQ(ref.get(), held);
    EXPECT_EQ(ref.call<int>("answer", "()I"), 42);
    ref.reset();
    EXPECT_TRUE(isCollected(env_, object));
}

TEST_F(GlobalRefTest, ResetWithALocalReferenceOfTheHeldObjectReplacesTheReference) {
    GlobalRef ref;
    jweak object = makeProbe(ref);
    {
        LocalFrame frame(env_, 2);
        // A local reference is another handle to the same object, so it counts as new and must be
        // turned into a global one. The frame then ends the local one, which shows that ref does
        // not depend on it.
        ref.reset(env_->NewLocalRef(ref.get()));
    }
    EXPECT_TRUE(isGlobalTo(ref, object));
    ref.reset();
    EXPECT_TRUE(isCollected(env_, object));
}

TEST_F(GlobalRefTest, IsUsedAndDroppedOnNativeThreads) {
    GlobalRef ref;
    jweak object = makeProbe(ref);
    // The captured copy is used on a thread that starts unattached, and another is both made and
    // released there. Each calls touch() once, which gives the 2 read below.
    std::thread([copy = ref]() mutable {
        copy.call("touch", "()V");
        GlobalRef another(copy);
        another.call("touch", "()V");
    }).join();
    EXPECT_EQ(touched(ref), 2);
    ref.reset();
    EXPECT_TRUE(isCollected(env_, object));
}

TEST_F(GlobalRefTest, CallReturnsEachResultType) {
    GlobalRef probe;
    makeProbe(probe);
    LocalFrame frame(env_, 8);
    EXPECT_EQ(probe.call<int>("answer", "()I"), 42);
    EXPECT_TRUE(probe.call<bool>("yes", "()Z"));
    // The last character takes four bytes in UTF-8 but a surrogate pair in UTF-16. The same
    // greeting therefore has a Java length of 8 further down: six single units and one pair.
    EXPECT_EQ(probe.call<std::string>("greeting", "()Ljava/lang/String;"), "h\xc3\xa9llo \xf0\x9f\x98\x80");
    // A null Java string becomes an empty std::string, while asking for the jstring itself keeps
    // the null.
    EXPECT_EQ(probe.call<std::string>("nothing", "()Ljava/lang/String;"), "");
    EXPECT_EQ(probe.call<jstring>("nothing", "()Ljava/lang/String;"), nullptr);
    jstring greeting = probe.call<jstring>("greeting", "()Ljava/lang/String;");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(env_->GetStringLength(greeting), 8);
    jobjectArray names = probe.call<jobjectArray>("names", "()[Ljava/lang/String;");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(env_->GetArrayLength(names), 2);
    EXPECT_EQ(probe.call<jobjectArray>("noNames", "()[Ljava/lang/String;"), nullptr);
}

TEST_F(GlobalRefTest, CallsPassTheirArguments) {
    GlobalRef probe;
    makeProbe(probe);
    LocalFrame frame(env_, 4);
    // The arguments must have the exact JNI types of the signature, hence jint{5}. add() raises
    // the counter by that number, and touch() below takes it from 5 to 6.
    probe.call("add", "(ILjava/lang/String;)V", jint{5}, JavaStringFromStdString(env_, "label"));
    EXPECT_EQ(touched(probe), 5);
    EXPECT_EQ(probe.call<std::string>("echo", "(Ljava/lang/String;)Ljava/lang/String;",
                                      JavaStringFromStdString(env_, "back")),
              "back");

    jmethodID touch = env_->GetMethodID(env_->GetObjectClass(probe.get()), "touch", "()V");
    probe.callById(touch);
    EXPECT_EQ(touched(probe), 6);
}

TEST_F(GlobalRefTest, DeathTestAMethodThatThrowsIsFatalAfterTheJavaError) {
    GlobalRef probe;
    makeProbe(probe);
    // Only the start of the message is matched, because the method ID printed after it is an
    // address that can differ between runs.
    EXPECT_DEATH(probe.call("fail", "()V"),
                 AllOf(IsFatalMessage("jni_loom/CallRefAdaptor.cpp", "!env->ExceptionCheck()",
                                      StartsWith("CallRefAdaptor: Failed to call method 0x")),
                       ContainsInOrder("java.lang.IllegalStateException: probe failed", "E/jni_loom: ")));
}

TEST_F(GlobalRefTest, DeathTestAnUnknownMethodIsFatal) {
    GlobalRef probe;
    makeProbe(probe);
    // The method exists as "()I". The return type is part of a JNI signature, so asking for "()J"
    // already fails in the lookup and nothing is called.
    EXPECT_DEATH(probe.call<int>("answer", "()J"), IsFatalMessage("jni_loom/GlobalRef.h", "!env->ExceptionCheck()",
                                                                  "GlobalRef.call: Failed to find method ID"));
}

}  // namespace
}  // namespace jni_loom
