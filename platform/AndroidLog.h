#pragma once

#include <functional>

namespace qrx::platform {

// Priorities of the Android log, with the values the Android log uses.
enum class LogPriority : int {
    Verbose = 2,
    Debug = 3,
    Info = 4,
    Warn = 5,
    Error = 6,
    Fatal = 7,
};

// Writes one entry to the Android log. On Android this is the system log; on
// a host build it writes "<letter>/<tag>: <text>" to standard error, and hands
// the entry to the capture hook when one is set.
void androidLogWrite(LogPriority priority, const char* tag, const char* text);

// The letter the Android tools show for a priority ('V', 'D', 'I', 'W', 'E', 'F').
char priorityLetter(LogPriority priority);

#if !defined(__ANDROID__)
// Host builds only: every entry is also passed to the hook (tests capture with it).
// The hook runs on the writing thread; pass an empty function to remove it.
using AndroidLogHook = std::function<void(LogPriority, const char* tag, const char* text)>;
void setAndroidLogHook(AndroidLogHook hook);
#endif

}  // namespace qrx::platform
