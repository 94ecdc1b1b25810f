#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messaging/data/IZMChannels.h"
#include "messaging/data/IZMCollection.h"

namespace qrx {

class ZMChannelInternal;

// The conversation list as the client and the conversations drive it.
class ZMChannelsInternal : public IZMChannels {
public:
    // Opens the user-conversations map of that unique name.
    virtual void initialize(const std::string& mapName) = 0;
    virtual void deinitialize() = 0;
    // Listed conversations that have not finished their synchronisation.
    virtual int32_t getChannelsToSynchronizeCount() = 0;
    // By sid or unique name; empty when not cached.
    virtual std::shared_ptr<ZMChannelInternal> getCachedChannel(const std::string& sidOrUniqueName) = 0;
    virtual void onChannelSynchronized(const std::string& sid) = 0;
    virtual void removeChannelFromCache(const std::string& sid) = 0;
    // Every transition of the list's state machine.
    virtual ZMStateChangedSignal& stateChanged() = 0;
};

}  // namespace qrx
