#pragma once

#include <jni.h>

#include <functional>
#include <string>

#include "transport/plexwire/ClientMetadata.h"

// The creation of a client: nativeCreate returns the context's handle at once and
// leaves the rest to one creation thread.
namespace chat {

// The creation listener's error codes of the creation thread.
namespace creation_error {
inline constexpr jint kNoConfigurationProvider = -1;
inline constexpr jint kNoTransport = -2;
inline constexpr jint kNoNotificationClient = -3;
inline constexpr jint kNoCreationThread = -5;
}  // namespace creation_error

inline constexpr char kGrantProduct[] = "vorta_relays";

// "Android|sdkv|devv|dev|envv", "unknown" for a field without a value.
std::string userAgent(const qrx::plexwire::ClientMetadata& metadata);

// A Java string as UTF-8, the empty text for null.
std::string stringOrEmpty(JNIEnv* env, jstring string);

// Runs the task on a new detached thread, or throws std::system_error as std::thread
// does when none can be started. The default is std::thread; tests replace it to make
// the start fail.
using ThreadStarter = void (*)(std::function<void()> task);
// Sets the starter of the creation threads of later nativeCreate calls; returns the one it replaces.
ThreadStarter replaceCreationThreadStarter(ThreadStarter starter);

}  // namespace chat
