#pragma once

#include <list>
#include <memory>
#include <string>

#include "foundation/ZMState.h"
#include "messaging/data/IZMChannels.h"

namespace qrx {

class ZMChannels;

// The events and calls the conversation list hands to its current state. By
// default a state ignores the events and answers the calls as the states
// before shutdown do.
class ZMChannelsState : public ZMState {
public:
    using ChannelCallback = IZMChannels::ChannelCallback;
    using PageCallback = IZMChannels::PageCallback;

    explicit ZMChannelsState(ZMChannels* channels) : channels_(channels) {}

    virtual void initialize(const std::string& /*mapName*/) {}
    virtual void onQueryPage(const std::list<std::string>& /*keys*/) {}
    virtual void onQueryDone(const std::list<std::string>& /*keys*/) {}
    virtual void onSynchronizationListDone() {}
    // Refused as not initialised.
    virtual void createConversation(std::shared_ptr<IZMChannelOptions> options, ChannelCallback callback);
    virtual void deinitialize();
    virtual void getChannels(const std::string& pageToken, PageCallback callback);
    virtual std::list<std::shared_ptr<IZMember>> getMembersByIdentity(const std::string& identity);

protected:
    ZMChannels* const channels_;  // owns the machine that owns this state
};

class ZMChannelsStateNotInitialized : public ZMChannelsState {
public:
    using ZMChannelsState::ZMChannelsState;
    void initialize(const std::string& mapName) override;
};

class ZMChannelsStateUserChannelsInitializing : public ZMChannelsState {
public:
    using ZMChannelsState::ZMChannelsState;
    void onEnter(int32_t previous) override;
    void onQueryPage(const std::list<std::string>& keys) override;
    void onQueryDone(const std::list<std::string>& keys) override;
    void onSynchronizationListDone() override;
};

class ZMChannelsStateInitialized : public ZMChannelsState {
public:
    using ZMChannelsState::ZMChannelsState;
    void createConversation(std::shared_ptr<IZMChannelOptions> options, ChannelCallback callback) override;
};

class ZMChannelsStateShutdown : public ZMChannelsState {
public:
    using ZMChannelsState::ZMChannelsState;
    void createConversation(std::shared_ptr<IZMChannelOptions> options, ChannelCallback callback) override;
    void deinitialize() override {}
    void getChannels(const std::string& pageToken, PageCallback callback) override;
    std::list<std::shared_ptr<IZMember>> getMembersByIdentity(const std::string&) override { return {}; }
};

}  // namespace qrx
