#pragma once

#include <cstdint>

// The transport's connection states as the client context keeps them and Java's
// ConversationsClient$ConnectionState numbers them.
namespace chat::connection_state {

inline constexpr int32_t kConnecting = 0;
inline constexpr int32_t kConnected = 1;
inline constexpr int32_t kDisconnected = 2;
inline constexpr int32_t kDenied = 3;
inline constexpr int32_t kError = 4;
inline constexpr int32_t kFatalError = 5;

}  // namespace chat::connection_state
