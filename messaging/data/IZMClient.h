#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMChannels;
class IZMMediaSettings;
class IZMUsers;

// The messaging client, as the application uses it.
class IZMClient {
public:
    // Each may be empty before the client is initialised.
    virtual std::shared_ptr<IZMChannels> getChannels() = 0;
    virtual std::shared_ptr<IZMUsers> getUsers() = 0;
    virtual std::shared_ptr<IZMMediaSettings> getMediaSettings() = 0;
    virtual void shutdown() = 0;
    virtual void updateToken(const std::string& token, ZMResultCallback callback) = 0;
    virtual const std::string& getMyIdentity() = 0;
    virtual bool isReachabilityEnabled() = 0;
    // Aborts the process.
    virtual void simulateCrash() = 0;
    virtual ~IZMClient() = default;
};

}  // namespace qrx
