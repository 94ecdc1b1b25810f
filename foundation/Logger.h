#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/LogLevel.h"

namespace spdlog {
class logger;
}

namespace qrx {

inline constexpr const char kLoggerName[] = "qrx";
inline constexpr const char kAndroidLogTag[] = "ZQV";
inline constexpr unsigned kLogQueueSize = 8192;

// Creates the asynchronous logger "qrx" (one logging thread, a queue of 8192
// entries, callers block while it is full) with one Android-log sink under the
// tag "ZQV", registers it, and switches every registered logger off.
// Called once at library load.
void installLogger();

// Forgets every registered logger; from then on every log statement is disabled.
void dropLoggers();

// Sets the level of every registered logger and the registry's default level.
void setLogLevel(LogLevel level);

// The native level for the index the Java layer passes (android.util.Log
// priorities plus 0, 1 and 8). Empty for an index outside 0..8.
std::optional<LogLevel> logLevelForJavaIndex(int index);

namespace details {
// The logger "qrx" while it is registered, else null. Lock-free: an enabled
// statement calls it when it flushes.
spdlog::logger* activeLogger() noexcept;

// The least level that is written: the logger's level while the logger "qrx"
// is registered, above every level otherwise. Kept beside the logger so that a
// statement tests it inline, without a call.
inline constexpr int32_t kNoLogger = static_cast<int32_t>(LogLevel::Off) + 1;
extern std::atomic<int32_t> logThreshold;

// Most statements in a build that ships are below the level: the enabled path
// is laid out as the unlikely one, so the disabled one runs straight through.
inline bool logEnabled(LogLevel level) noexcept {
    return __builtin_expect(
        level != LogLevel::Off && static_cast<int32_t>(level) >= logThreshold.load(std::memory_order_relaxed), 0);
}
}  // namespace details

}  // namespace qrx
