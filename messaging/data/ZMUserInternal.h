#pragma once

#include <string>

#include "messaging/data/IZMUser.h"

namespace qrx {

// A user as the user registry drives it.
class ZMUserInternal : public IZMUser {
public:
    // Detaches from the user-info map at shutdown.
    virtual void deinitialize() = 0;
    // Opens the user-info map of that name and subscribes; the callback hears
    // the first query's outcome. An empty name does nothing.
    virtual void initialize(const std::string& userInfoMapName, SubscribeCallback callback) = 0;
};

}  // namespace qrx
