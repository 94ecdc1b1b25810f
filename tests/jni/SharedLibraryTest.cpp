#include <dlfcn.h>
#include <gmock/gmock.h>
#include <spdlog/spdlog.h>

#include <string>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace chat {
namespace {

using qrx::testing::expectNoException;
using qrx::testing::JvmEnvironment;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The library sets jni_loom up itself, in its own copy, as in an application.
auto* const kJvm = qrx::testing::addJvmEnvironment({/*initJniLoom=*/false, std::nullopt});

const char kLibrary[] = QRX_CONVERSATIONS_LIBRARY;

// System.load called from a class of the application's class loader, as an
// application does.
void loadFromApplicationClass(JNIEnv* env) {
    jni_loom::LocalFrame frame(env, 4);
    jclass library = env->FindClass("qrx/testing/Library");
    env->CallStaticVoidMethod(library, env->GetStaticMethodID(library, "load", "(Ljava/lang/String;)V"),
                              jni_loom::JavaStringFromStdString(env, kLibrary));
    expectNoException(env);
}

void setLogLevelFromJava(JNIEnv* env, jint level) {
    jni_loom::LocalFrame frame(env, 2);
    jclass client = env->FindClass("com/zelkor/conversations/ConversationsClientImpl");
    env->CallStaticVoidMethod(client, env->GetStaticMethodID(client, "setLogLevel", "(I)V"), level);
    expectNoException(env);
}

TEST(SharedLibrary, ExportsOnlyTheEntryPointsAndTheNatives) {
    // Opened without a VM: dlopen runs no JNI_OnLoad.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "JNI_OnLoad"), nullptr);
    EXPECT_NE(dlsym(handle, "JNI_Unload"), nullptr);
    EXPECT_NE(dlsym(handle, "Java_com_zelkor_conversations_ConversationsClientImpl_nativeSetLogLevel"), nullptr);
    // Natives only Java calls, which nothing in the library refers to.
    EXPECT_NE(dlsym(handle, "Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnecting"), nullptr);
    EXPECT_NE(dlsym(handle, "Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyRawDataReceived"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN3qrx13installLoggerEv"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN8jni_loom22InitGlobalJniVariablesEP7JavaVM_"), nullptr);
    dlclose(handle);
}

TEST(SharedLibraryDeathTest, LoadsSilentlyTakesJavasLevelAndUnloads) {
    EXPECT_EXIT(
        {
            JNIEnv* env = JvmEnvironment::env();
            loadFromApplicationClass(env);
            setLogLevelFromJava(env, 3);
            void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
            auto unload = reinterpret_cast<void (*)()>(dlsym(handle, "JNI_Unload"));
            if (!unload) _exit(2);
            unload();
            // The library's logger lives in the process-wide registry: its thread
            // writes everything queued before it stops.
            spdlog::shutdown();
            _exit(0);
        },
        ::testing::ExitedWithCode(0),
        AllOf(HasSubstr("D/ZQV:      | SDK JNI | Unload()"), Not(HasSubstr("OnLoad()"))));
}

TEST(SharedLibraryDeathTest, AClassTheLoaderCannotSeeEndsTheProcess) {
    EXPECT_DEATH(
        {
            JNIEnv* env = JvmEnvironment::env();
            jclass library = env->FindClass("qrx/testing/Library");
            env->CallStaticVoidMethod(
                library, env->GetStaticMethodID(library, "loadWithoutApplicationClasses", "(Ljava/lang/String;)V"),
                jni_loom::JavaStringFromStdString(env, kLibrary));
        },
        HasSubstr("error during FindClass: com/zelkor/conversations/Conversation"));
}

}  // namespace
}  // namespace chat
