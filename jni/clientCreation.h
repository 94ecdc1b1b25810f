#pragma once

#include <jni.h>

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

}  // namespace chat
