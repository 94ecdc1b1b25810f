#pragma once

#include <cstdint>

namespace qrx {

// The logger's levels; the numbers are the ones set on the logger.
enum class LogLevel : int32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    Off = 6,
};

// Module tags that prefix every line; statements keep only a pointer to them.
namespace logmodule {
inline constexpr const char kSdk[] = "SDK";
inline constexpr const char kChat[] = "Chat";
inline constexpr const char kZelkor[] = "Zelkor";
inline constexpr const char kTessel[] = "Tessel";
inline constexpr const char kCommon[] = "Common";
inline constexpr const char kHttp[] = "Http";
inline constexpr const char kNotification[] = "Notification";
inline constexpr const char kJniFuture[] = "JniFuture";
}  // namespace logmodule

}  // namespace qrx
