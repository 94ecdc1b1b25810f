/*
 * Checks the process-wide store of Java classes: what it loads and in what order, which reference
 * a lookup returns, and which misuses end the process. The passing tests load, look up and free in
 * that order, and leave nothing loaded behind, because a load over a live holder is fatal and one
 * death test needs there to be none. Fatal cases run in the child process of EXPECT_DEATH, so what
 * they load does not reach the other tests.
 */
#include <gmock/gmock.h>

#include <thread>

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/support/jvm/FatalMessageMatcher.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::ContainsInOrder;
using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using ::testing::AllOf;

// The tests load and free the process-wide holder themselves.
auto* const kJvm = qrx::testing::addJvmEnvironment();

const char kSource[] = "jni_loom/ClassReferenceHolder.cpp";

// Asks the Java recorder for the names it has noted so far. The text is copied into a std::string
// before the frame closes, since the local references made here end with it.
std::string loadOrder(JNIEnv* env) {
    LocalFrame frame(env, 4);
    jclass recorder = env->FindClass("qrx/testing/LoadOrder");
    jmethodID order = env->GetStaticMethodID(recorder, "order", "()Ljava/lang/String;");
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(recorder, order));
    qrx::testing::expectNoException(env);
    return JavaToStdString(env, text);
}

class ClassReferenceHolderTest : public ::testing::Test {
protected:
    JNIEnv* env_ = JvmEnvironment::env();
};

TEST_F(ClassReferenceHolderTest, LoadsItsOwnClassesThenTheListInOrder) {
    // The probes record their initialisation, which the VM's class lookup triggers.
    LoadGlobalClassReferenceHolder(
        {"qrx/testing/LoadOrder$Third", "qrx/testing/LoadOrder$First", "qrx/testing/LoadOrder$Second"});
    EXPECT_EQ(loadOrder(env_), "Third,First,Second");

    // The first four names were not passed to the load, so finding them shows the classes that the
    // holder adds by itself. The last one comes from the list.
    for (const char* name : {"java/lang/Long", "java/lang/String", "java/util/ArrayList", "java/lang/NoSuchMethodError",
                             "qrx/testing/LoadOrder$First"}) {
        LocalFrame frame(env_, 2);
        jclass held = FindClass(name);
        // The held reference must be global to outlive the native call that made it. It is a
        // different handle from the one the VM returns next, so the classes are compared with
        // IsSameObject.
        EXPECT_EQ(env_->GetObjectRefType(held), JNIGlobalRefType) << name;
        EXPECT_TRUE(env_->IsSameObject(held, env_->FindClass(name))) << name;
    }
    FreeGlobalClassReferenceHolder();
}

TEST_F(ClassReferenceHolderTest, FindClassGivesTheSameReferenceOnEveryCallAndThread) {
    LoadGlobalClassReferenceHolder({});
    jclass first = FindClass("java/lang/String");
    // Compares the handles themselves, which is stricter than IsSameObject: a lookup that made a
    // new reference per call would fail here.
    EXPECT_EQ(FindClass("java/lang/String"), first);
    jclass fromNativeThread = nullptr;
    // The new thread is not attached to the VM when it starts, yet gets the stored handle. join()
    // makes its write visible before the comparison.
    std::thread([&] { fromNativeThread = FindClass("java/lang/String"); }).join();
    EXPECT_EQ(fromNativeThread, first);
    FreeGlobalClassReferenceHolder();
}

TEST_F(ClassReferenceHolderTest, CanBeLoadedAgainAfterRelease) {
    LoadGlobalClassReferenceHolder({"qrx/testing/Probe"});
    FreeGlobalClassReferenceHolder();
    LoadGlobalClassReferenceHolder({"qrx/testing/Probe"});
    EXPECT_NE(FindClass("qrx/testing/Probe"), nullptr);
    FreeGlobalClassReferenceHolder();
}

TEST_F(ClassReferenceHolderTest, IsFreedFromANativeThread) {
    LoadGlobalClassReferenceHolder({"qrx/testing/Probe"});
    std::thread([] { FreeGlobalClassReferenceHolder(); }).join();
    // This load is the actual check: it would be fatal if the other thread's free had left the old
    // holder in place.
    LoadGlobalClassReferenceHolder({});
    FreeGlobalClassReferenceHolder();
}

TEST_F(ClassReferenceHolderTest, AHolderOfItsOwnIsFreedBeforeItEnds) {
    ClassReferenceHolder holder(env_, {"qrx/testing/Probe"});
    LocalFrame frame(env_, 2);
    EXPECT_TRUE(env_->IsSameObject(holder.GetClass("qrx/testing/Probe"), env_->FindClass("qrx/testing/Probe")));
    // Needed before the end of the scope, because the destructor is fatal while classes are still
    // held.
    holder.FreeReferences(env_);
}

TEST_F(ClassReferenceHolderTest, DeathTestARepeatedNameIsFatal) {
    EXPECT_DEATH(LoadGlobalClassReferenceHolder({"qrx/testing/Probe", "qrx/testing/Probe"}),
                 IsFatalMessage(kSource, "inserted", "Duplicate class name: qrx/testing/Probe"));
    // Naming the class once is enough for a duplicate, as the holder has already inserted
    // java/lang/String from its own set.
    EXPECT_DEATH(LoadGlobalClassReferenceHolder({"java/lang/String"}),
                 IsFatalMessage(kSource, "inserted", "Duplicate class name: java/lang/String"));
}

TEST_F(ClassReferenceHolderTest, DeathTestAnUnknownClassIsFatalAfterTheJavaError) {
    // The first name is valid, so the message has to name the entry that failed and not just the
    // start of the list. The Java error must be printed before the fatal log line.
    EXPECT_DEATH(LoadGlobalClassReferenceHolder({"qrx/testing/Probe", "qrx/testing/Missing"}),
                 AllOf(IsFatalMessage(kSource, "!jni->ExceptionCheck()", "error during FindClass: qrx/testing/Missing"),
                       ContainsInOrder("java.lang.NoClassDefFoundError: qrx/testing/Missing", "E/jni_loom: ")));
}

TEST_F(ClassReferenceHolderTest, DeathTestAClassThatWasNotLoadedIsFatalEvenIfTheVmHasIt) {
    // The VM could find java/lang/Integer, but FindClass looks only among the loaded classes and
    // does not fall back to the VM.
    EXPECT_DEATH(
        {
            LoadGlobalClassReferenceHolder({});
            FindClass("java/lang/Integer");
        },
        IsFatalMessage(kSource, "it != classes_.end()", "Unexpected GetClass() call for: java/lang/Integer"));
}

TEST_F(ClassReferenceHolderTest, DeathTestFindClassWithoutAHolderIsFatal) {
    // Relies on every earlier test having freed its holder, since the child process starts with a
    // copy of this process's state.
    EXPECT_DEATH(FindClass("java/lang/String"),
                 IsFatalMessage(kSource, "g_class_reference_holder",
                                "FindClass without a class reference holder: java/lang/String"));
}

TEST_F(ClassReferenceHolderTest, DeathTestASecondLoadWithoutReleaseIsFatal) {
    EXPECT_DEATH(
        {
            LoadGlobalClassReferenceHolder({});
            LoadGlobalClassReferenceHolder({});
        },
        IsFatalMessage(kSource, "g_class_reference_holder == nullptr", ""));
}

TEST_F(ClassReferenceHolderTest, DeathTestDestructionBeforeReleaseIsFatal) {
    // Even with an empty list the holder has its own classes, so classes_ is not empty when the
    // destructor runs.
    EXPECT_DEATH({ ClassReferenceHolder holder(env_, {}); },
                 IsFatalMessage(kSource, "classes_.empty()", "Must call FreeReferences() before dtor!"));
}

}  // namespace
}  // namespace jni_loom
