#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMCollection.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMChannel;
class IZMessage;
class IZMessageOptions;

// The messages of one conversation.
class IZMessages : public IZMCollection {
public:
    using MessagesCallback = ZMCallback<std::list<std::shared_ptr<IZMessage>>>;
    using MessageCallback = ZMCallback<std::shared_ptr<IZMessage>>;
    // The result and the conversation's unread-message count, when the service gave one.
    using ConsumptionCallback = ZMCallback<optional<int32_t>>;

    // The cached message with the index, or empty; never asks the service.
    virtual std::shared_ptr<IZMessage> getMessageByIndex(int64_t index) = 0;
    // Empty when the conversation is gone.
    virtual std::shared_ptr<IZMChannel> getChannel() = 0;
    // Every cached message, ascending by index.
    virtual std::list<std::shared_ptr<IZMessage>> getMessageList() = 0;
    virtual void setLastConsumedMessageIndex(int64_t index, ConsumptionCallback callback) = 0;
    // False, leaving the index alone, when nothing is read or the conversation is gone.
    virtual bool getLastConsumedMessageIndex(int64_t& index) = 0;
    virtual void setNoMessagesConsumed(ConsumptionCallback callback) = 0;
    // Pages, each answered oldest first: up to count messages at or before
    // the index, at or after it, or the last ones.
    virtual void getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count) = 0;
    virtual void getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count) = 0;
    virtual void getLastMessages(MessagesCallback callback, uint32_t count) = 0;
    // Answered with the message once its list item has arrived.
    virtual void sendMessage(const IZMessageOptions& options, MessageCallback callback) = 0;
    virtual void removeMessage(std::shared_ptr<IZMessage> message, ZMResultCallback callback) = 0;

    // The unique name of the messages' sync list; set before initialize.
    virtual void setListName(const std::string& name) = 0;
};

}  // namespace qrx
