#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <optional>
#include <string>
#include <vector>

namespace qrx::testing {

// Starts the process's one Java VM (with -Xcheck:jni and our Java classes on the class
// path) before the first test, on the main thread, which thereby is a Java thread.
// Death tests re-run the program (threadsafe style), so each child starts its own VM.
// Registered for a source file, it sets up only when that file's tests run; files
// whose tests run in one process must ask for the same set-up. Without a file it
// always sets up.
class JvmEnvironment : public ::testing::Environment {
public:
    struct Options {
        // Hand the VM to jni_loom (what JNI_OnLoad does).
        bool initJniLoom = true;
        // Then load the class reference holder with these names (freed after the last test).
        std::optional<std::vector<std::string>> classes;
        // Off only for benchmarks: the checks cost more than a JNI call itself.
        bool checkJni = true;
    };

    explicit JvmEnvironment(Options options, const char* file = nullptr);
    void SetUp() override;
    void TearDown() override;

    static JavaVM* vm();
    // The main thread's environment.
    static JNIEnv* env();

private:
    Options options_;
    const char* file_;
    // Whether this one started the VM (rather than another file's environment).
    bool started_ = false;
};

// Registers the environment for the calling file; call once per file, at namespace scope.
::testing::Environment* addJvmEnvironment(JvmEnvironment::Options options = {}, const char* file = __builtin_FILE());

// Reports a pending Java exception (described, then cleared) as a test failure.
void expectNoException(JNIEnv* env);

// Runs the garbage collector and tells whether the object behind a weak global
// reference is gone (that is, no strong reference to it is left).
bool isCollected(JNIEnv* env, jweak object);

// The name of the calling thread as the VM knows it.
std::string javaThreadName(JNIEnv* env);

}  // namespace qrx::testing
