#pragma once

#include <nlohmann/json.hpp>

namespace qrx {

// What the notification router feeds: the subscriptions of the sync client.
class IZSNotificationListener {
public:
    // isEvent is true only for the sync event message type.
    virtual void onNotification(const nlohmann::json& message, bool isEvent) = 0;
    virtual void onTransportStateChanged(bool enabled) = 0;
    virtual ~IZSNotificationListener() = default;
};

}  // namespace qrx
