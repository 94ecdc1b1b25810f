#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/ZMState.h"
#include "foundation/ZMStateMachineTimed.h"
#include "foundation/ZUri.h"
#include "messaging/client/PeriodicTimer.h"
#include "messaging/data/ZMTypingIndicatorInternal.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx {

class ZMClientInternal;
class ZMTypingIndicator;

class ZMTypingState : public ZMState {
public:
    explicit ZMTypingState(ZMTypingIndicator* indicator) : indicator(indicator) {}
    virtual void outgoing(const std::string& /*channelSid*/) {}

protected:
    ZMTypingIndicator* const indicator;  // the owner of the machine
};

// Typing in both directions for the whole client. Outgoing: one request to the
// typing link, then none for any conversation for the outgoing timeout, which
// the service's reply may change. Incoming: one countdown per conversation and
// participant, started and ended towards the client's listener.
class ZMTypingIndicator : public ZMTypingIndicatorInternal, public std::enable_shared_from_this<ZMTypingIndicator> {
public:
    static constexpr int64_t kDefaultOutgoingTimeoutMs = 5000;
    static constexpr std::chrono::milliseconds kRequestTimeout{60000};

    ZMTypingIndicator(std::weak_ptr<ZMClientInternal> client, std::weak_ptr<AbstractExecutor> executor,
                      std::weak_ptr<IZNHttpTransport> transport, ZUri typingUrl);
    ~ZMTypingIndicator() override;

    void outgoing(const std::string& channelSid) override;
    void incoming(const std::string& channelSid, const std::string& identity, int32_t timeoutSeconds) override;
    void incomingMessage(const std::string& channelSid, const std::string& identity) override;
    void deinitialize() override;

    // The request itself; the Allow state's outgoing.
    void sendOutgoing(const std::string& channelSid);

    int64_t outgoingTimeout() const { return outgoingTimeout_.load(); }
    int32_t outgoingState() const { return stateMachine_->currentState(); }

private:
    // Conversation sid and identity.
    using Key = std::pair<std::string, std::string>;

    void onResponse(const std::string& channelSid, const IZNHttpTransport::HttpResult& result);
    void tick();
    // Looks the pair up in the client's conversation list; raises the event
    // only when both the conversation and the participant are known.
    void announce(const Key& key, bool started);

    const std::shared_ptr<ZMStateMachineTimed<ZMTypingState>> stateMachine_;
    const std::weak_ptr<ZMClientInternal> client_;
    std::mutex outgoingMutex_;
    std::mutex incomingMutex_;
    std::map<Key, int32_t> incomingTyping_;  // seconds left, guarded by incomingMutex_
    std::atomic<int64_t> outgoingTimeout_{kDefaultOutgoingTimeoutMs};
    const std::weak_ptr<IZNHttpTransport> transport_;
    const std::shared_ptr<PeriodicTimer> incomingTimer_;
    const ZUri typingUrl_;
};

}  // namespace qrx
