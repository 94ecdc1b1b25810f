/*
 * Sends log entries to the system log on Android, and on other builds to standard error and then
 * to an optional hook. The hook sits in a slot guarded by a mutex; a writer takes its own
 * reference under the lock and makes the call after releasing it.
 */
#include "platform/AndroidLog.h"

#if defined(__ANDROID__)
#include <android/log.h>
#else
#include <cstdio>
#include <memory>
#include <mutex>
#endif

namespace qrx::platform {

char priorityLetter(LogPriority priority) {
    switch (priority) {
        case LogPriority::Verbose: return 'V';
        case LogPriority::Debug: return 'D';
        case LogPriority::Info: return 'I';
        case LogPriority::Warn: return 'W';
        case LogPriority::Error: return 'E';
        case LogPriority::Fatal: return 'F';
    }
    // Reached only by a value cast from a number outside the enumerators.
    return '?';
}

#if defined(__ANDROID__)

// The priorities are passed to the system log as they are.
static_assert(static_cast<int>(LogPriority::Verbose) == ANDROID_LOG_VERBOSE);
static_assert(static_cast<int>(LogPriority::Debug) == ANDROID_LOG_DEBUG);
static_assert(static_cast<int>(LogPriority::Info) == ANDROID_LOG_INFO);
static_assert(static_cast<int>(LogPriority::Warn) == ANDROID_LOG_WARN);
static_assert(static_cast<int>(LogPriority::Error) == ANDROID_LOG_ERROR);
static_assert(static_cast<int>(LogPriority::Fatal) == ANDROID_LOG_FATAL);

void androidLogWrite(LogPriority priority, const char* tag, const char* text) {
    __android_log_write(static_cast<int>(priority), tag, text);
}

#else

namespace {
// Built on first use, so logging from another file's static initialiser finds it ready.
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<AndroidLogHook>& hookSlot() {
    static std::shared_ptr<AndroidLogHook> hook;
    return hook;
}
}  // namespace

void setAndroidLogHook(AndroidLogHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    // An empty function is stored as null, because calling it would throw; the writer then needs
    // only its null check.
    hookSlot() = hook ? std::make_shared<AndroidLogHook>(std::move(hook)) : nullptr;
}

void androidLogWrite(LogPriority priority, const char* tag, const char* text) {
    std::shared_ptr<AndroidLogHook> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        // The copy keeps the hook alive if another thread replaces it meanwhile, so a removed hook
        // may still receive this entry.
        hook = hookSlot();
    }
    // One fprintf per entry keeps lines from different threads whole.
    std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(priority), tag ? tag : "", text ? text : "");
    if (hook) (*hook)(priority, tag ? tag : "", text ? text : "");
}

#endif

}  // namespace qrx::platform
