#include "tests/support/jvm/JvmEnvironment.h"

#include <cstdio>
#include <cstdlib>

#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "jni_loom/strings.h"
#include "tests/support/testUnits.h"

namespace qrx::testing {

namespace {

JavaVM* gVm = nullptr;
JNIEnv* gEnv = nullptr;
// The environment that started the VM.
const JvmEnvironment::Options* gStartedWith = nullptr;
const char* gStartedFor = nullptr;

bool sameSetUp(const JvmEnvironment::Options& a, const JvmEnvironment::Options& b) {
    return a.initJniLoom == b.initJniLoom && a.classes == b.classes;
}

}  // namespace

JvmEnvironment::JvmEnvironment(Options options, const char* file) : options_(std::move(options)), file_(file) {}

void JvmEnvironment::SetUp() {
    if (file_ && !runsTestsOf(file_)) return;
    if (gVm) {
        if (!sameSetUp(*gStartedWith, options_)) {
            std::fprintf(stderr, "the tests of %s and %s need different Java VM set-ups; run one file at a time (--qrx_unit)\n",
                         gStartedFor ? gStartedFor : "?", file_ ? file_ : "?");
            std::abort();
        }
        return;
    }
    // A forked child of a process running a VM is unusable; re-executing is safe. Set
    // here, not at registration: the flag is initialised after static registration runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string classPath = std::string("-Djava.class.path=") + QRX_JAVA_CLASSPATH;
    std::vector<JavaVMOption> vmOptions = {
        {const_cast<char*>(classPath.c_str()), nullptr},
        // No shared-memory performance file in /tmp per test process.
        {const_cast<char*>("-XX:-UsePerfData"), nullptr},
    };
    if (options_.checkJni) vmOptions.insert(vmOptions.begin(), {const_cast<char*>("-Xcheck:jni"), nullptr});
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_6;
    args.nOptions = static_cast<jint>(vmOptions.size());
    args.options = vmOptions.data();
    args.ignoreUnrecognized = JNI_FALSE;
    void* env = nullptr;
    if (JNI_CreateJavaVM(&gVm, &env, &args) != JNI_OK) {
        std::fprintf(stderr, "JNI_CreateJavaVM failed\n");
        std::abort();
    }
    gEnv = static_cast<JNIEnv*>(env);
    started_ = true;
    gStartedWith = &options_;
    gStartedFor = file_;
    if (options_.initJniLoom) jni_loom::InitGlobalJniVariables(gVm);
    if (options_.classes) {
        // Room for the local reference of each class until the frame goes.
        jni_loom::LocalFrame frame(gEnv, static_cast<jint>(options_.classes->size()) + 8);
        jni_loom::LoadGlobalClassReferenceHolder(*options_.classes);
    }
}

void JvmEnvironment::TearDown() {
    if (started_ && options_.classes) jni_loom::FreeGlobalClassReferenceHolder();
    // The VM stays until the process ends: it cannot be started again in one process.
}

JavaVM* JvmEnvironment::vm() { return gVm; }
JNIEnv* JvmEnvironment::env() { return gEnv; }

::testing::Environment* addJvmEnvironment(JvmEnvironment::Options options, const char* file) {
    return ::testing::AddGlobalTestEnvironment(new JvmEnvironment(std::move(options), file));
}

void expectNoException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "unexpected Java exception (described above)";
}

bool isCollected(JNIEnv* env, jweak object) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID gc = env->GetStaticMethodID(system, "gc", "()V");
    // One collection usually suffices; a few more cover references being cleared lazily.
    for (int i = 0; i < 3 && !env->IsSameObject(object, nullptr); ++i) {
        env->CallStaticVoidMethod(system, gc);
        expectNoException(env);
    }
    env->DeleteLocalRef(system);
    return env->IsSameObject(object, nullptr);
}

std::string javaThreadName(JNIEnv* env) {
    jni_loom::LocalFrame frame(env, 4);
    jclass thread = env->FindClass("java/lang/Thread");
    jmethodID current = env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;");
    jmethodID getName = env->GetMethodID(thread, "getName", "()Ljava/lang/String;");
    jobject self = env->CallStaticObjectMethod(thread, current);
    expectNoException(env);
    auto name = static_cast<jstring>(env->CallObjectMethod(self, getName));
    expectNoException(env);
    return jni_loom::JavaToStdString(env, name);
}

}  // namespace qrx::testing
