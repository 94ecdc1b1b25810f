#pragma once

#include <cstdint>
#include <string>

namespace qrx {

// Typing in the user's conversations, both ways.
class ZMTypingIndicatorInternal {
public:
    virtual ~ZMTypingIndicatorInternal() = default;
    // The user types in the conversation.
    virtual void outgoing(const std::string& channelSid) = 0;
    // Someone else types, for at most the timeout.
    virtual void incoming(const std::string& channelSid, const std::string& identity, int32_t timeoutSeconds) = 0;
    // Someone's message arrived, which ends their typing.
    virtual void incomingMessage(const std::string& channelSid, const std::string& identity) = 0;
    virtual void deinitialize() = 0;
};

}  // namespace qrx
