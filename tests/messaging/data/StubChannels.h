/*
 * Stands in for the conversation list where a test needs one but does not look into it. Lookups
 * return empty lists, null or zero at once, while the operations that take a callback drop it
 * unrun, so creating or fetching a conversation never completes.
 */
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "messaging/data/ZMChannelsInternal.h"

namespace qrx::testing {

// An empty conversation list that never changes state. Fakes derive from it
// and keep only what their tests drive or record.
class StubChannels : public ZMChannelsInternal {
public:
    void getChannels(const std::string&, PageCallback) override {}
    ChannelList getUserChannels() override { return {}; }
    ChannelList getUserChannelsSorted(int32_t, int32_t) override { return {}; }
    void getChannel(const std::string&, ChannelCallback) override {}
    void createConversation(std::shared_ptr<IZMChannelOptions>, ChannelCallback) override {}
    std::list<std::shared_ptr<IZMember>> getMembersByIdentity(const std::string&) override { return {}; }
    void initialize(const std::string&) override {}
    void deinitialize() override {}
    int32_t getChannelsToSynchronizeCount() override { return 0; }
    // Null means not cached, whatever sid is asked for, so callers take their path for an unknown
    // conversation.
    std::shared_ptr<ZMChannelInternal> getCachedChannel(const std::string&) override { return nullptr; }
    void onChannelSynchronized(const std::string&) override {}
    void removeChannelFromCache(const std::string&) override {}
    ZMStateChangedSignal& stateChanged() override { return signal_; }

private:
    // Owned here because stateChanged hands out a reference: listeners can connect, but must not
    // use that reference after the stub is gone. Nothing in this class raises the signal.
    ZMStateChangedSignal signal_;
};

}  // namespace qrx::testing
