#include "jni_loom/jni_loom.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "jni_loom/FatalMessage.h"

namespace jni_loom {

namespace {

// Set once during JNI_OnLoad, before any thread of ours exists; read without a lock.
JavaVM* g_jvm = nullptr;
// Per thread: the environment jni_loom attached the thread with itself; unset for
// threads attached by someone else (Java threads), which are therefore never detached.
pthread_key_t g_jni_ptr;
pthread_once_t g_jni_ptr_once = PTHREAD_ONCE_INIT;
// Written by the Java thread that sets the log level, read by any thread.
std::atomic<bool> g_debug_logging{false};

// Run by the thread library when a thread that jni_loom attached ends.
void ThreadDestructor(void* prev_jni_ptr) {
    if (!GetEnv()) return;  // the thread detached itself
    JNI_LOOM_CHECK(GetEnv() == prev_jni_ptr) << "Detaching from another thread: " << prev_jni_ptr << ":" << GetEnv();
    jint status = g_jvm->DetachCurrentThread();
    JNI_LOOM_CHECK(status == JNI_OK) << "Failed to detach thread: " << status;
    JNI_LOOM_CHECK(!GetEnv()) << "Detaching was a successful no-op???";
}

void CreateJNIPtrKey() { JNI_LOOM_CHECK(!pthread_key_create(&g_jni_ptr, &ThreadDestructor)) << "pthread_key_create"; }

std::string currentThreadName() {
    char name[17] = {0};
    if (prctl(PR_GET_NAME, name) != 0) return "<noname>";
    return name;
}

}  // namespace

jint InitGlobalJniVariables(JavaVM* jvm) {
    JNI_LOOM_CHECK(!g_jvm) << "InitGlobalJniVariables!";
    g_jvm = jvm;
    JNI_LOOM_CHECK(g_jvm) << "InitGlobalJniVariables received NULL jvm?";
    JNI_LOOM_CHECK(!pthread_once(&g_jni_ptr_once, &CreateJNIPtrKey)) << "pthread_once";

    void* env = nullptr;
    if (jvm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return -1;
    return JNI_VERSION_1_6;
}

JNIEnv* GetEnv() {
    void* env = nullptr;
    jint status = g_jvm->GetEnv(&env, JNI_VERSION_1_6);
    JNI_LOOM_CHECK(((env != NULL) && (status == JNI_OK)) || ((env == NULL) && (status == JNI_EDETACHED)))
        << "Unexpected GetEnv return: " << status << ":" << env;
    return static_cast<JNIEnv*>(env);
}

JNIEnv* AttachCurrentThread() {
    if (JNIEnv* env = GetEnv()) return env;
    JNI_LOOM_CHECK(!pthread_getspecific(g_jni_ptr)) << "TLS has a JNIEnv* but not attached?";

    std::string name = currentThreadName();
    char buf[21];
    JNI_LOOM_CHECK_LT(snprintf(buf, sizeof(buf), "%ld", static_cast<long>(syscall(SYS_gettid))), int(sizeof(buf)))
        << "Thread id is bigger than uint64??";
    name += " - ";
    name += buf;

    JavaVMAttachArgs args;
    args.version = JNI_VERSION_1_6;
    args.name = const_cast<char*>(name.c_str());
    args.group = nullptr;
#if defined(__ANDROID__)
    JNIEnv* jni = nullptr;  // the NDK declares AttachCurrentThread with JNIEnv**
#else
    void* jni = nullptr;
#endif
    JNI_LOOM_CHECK(!g_jvm->AttachCurrentThread(&jni, &args)) << "Failed to attach thread";
    JNI_LOOM_CHECK(jni) << "AttachCurrentThread handed back NULL!";
    JNI_LOOM_CHECK(!pthread_setspecific(g_jni_ptr, jni)) << "pthread_setspecific";
    return static_cast<JNIEnv*>(jni);
}

void setDebugLogging(bool enabled) { g_debug_logging.store(enabled, std::memory_order_relaxed); }

bool debugLogging() { return g_debug_logging.load(std::memory_order_relaxed); }

}  // namespace jni_loom
