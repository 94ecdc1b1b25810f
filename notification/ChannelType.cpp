/*
 * Names push channels for logs and requests through one switch without a default, so compilers can
 * warn about an unnamed new enumerator.
 */
#include "notification/ChannelType.h"

namespace qrx::notification {

const char* toString(ChannelType channel) {
    switch (channel) {
        case ChannelType::unknown:
            return "unknown";
        case ChannelType::apn:
            return "apn";
        case ChannelType::gcm:
            return "gcm";
        case ChannelType::fcm:
            return "fcm";
    }
    return "<invalid>";
}

}  // namespace qrx::notification
