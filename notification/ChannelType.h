#pragma once

namespace qrx::notification {

// A push channel. The numbers are the ones the Java layer passes.
enum class ChannelType : int {
    unknown = 0,
    apn = 1,
    gcm = 2,
    fcm = 3,
};

// "unknown", "apn", "gcm" or "fcm" (as log lines and request bodies write it);
// any other value "<invalid>".
const char* toString(ChannelType channel);

}  // namespace qrx::notification
