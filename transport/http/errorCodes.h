#pragma once

#include <cstdint>

// Error codes and texts that the library sets itself; every other code comes
// from a service reply.
namespace qrx::error_codes {

inline constexpr int32_t kTransportFailed = 1;
inline constexpr int32_t kEmptyResponse = 1;
inline constexpr int32_t kCancelled = 2;
inline constexpr int32_t kTimeout = 3;
inline constexpr int32_t kMaxAttemptsReached = 4;
inline constexpr int32_t kUnauthorized = 5;
// The transport's retryable failures (Java reasons 8 and 9, and 13): the
// command retrier repeats a request failed with either.
inline constexpr int32_t kTransportRetryable = 6;
inline constexpr int32_t kTransportRetryableLate = 7;
inline constexpr int32_t kEntityTypeMismatch = 1400;
inline constexpr int32_t kTesselUnreachable = 1401;
// No further item of a list or map in the order asked for.
inline constexpr int32_t kNoMoreItems = 1402;
inline constexpr int32_t kClientTerminated = 1403;
inline constexpr int32_t kSubscriptionFailed = 20500;
inline constexpr int32_t kInvalidUniqueName = 54302;

// A reply's status that marks a mutation-identifier conflict.
inline constexpr int32_t kMutationConflictStatus = 202;

inline constexpr const char kCancelledMessage[] = "Cancelled by user";
inline constexpr const char kCommandTimeoutMessage[] = "Command timeout reached";
inline constexpr const char kTimeExceededMessage[] = "Time is exceeded";
inline constexpr const char kMaxAttemptsMessage[] = "Max attempts count reached";
inline constexpr const char kEmptyResponseMessage[] = "Empty response";
inline constexpr const char kTesselUnreachableMessage[] =
    "Unable to establish connection to Zelkor Tessel service";
inline constexpr const char kClientTerminatedMessage[] = "Client has terminated already";
inline constexpr const char kInvalidUniqueNameMessage[] = "Invalid unique name";
inline constexpr const char kEntityTypeMismatchMessage[] = "Entity type mismatch";
// Followed by the reason.
inline constexpr const char kSubscriptionFailedPrefix[] = "Subscription failed: ";

}  // namespace qrx::error_codes
