#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "messaging/data/IZMessages.h"

namespace qrx::testing {

// Messages that hold none and answer nothing; fakes derive from it and add
// the life cycle their tests need.
class StubMessages : public IZMessages {
public:
    std::shared_ptr<IZMessage> getMessageByIndex(int64_t) override { return nullptr; }
    std::shared_ptr<IZMChannel> getChannel() override { return nullptr; }
    std::list<std::shared_ptr<IZMessage>> getMessageList() override { return {}; }
    void setLastConsumedMessageIndex(int64_t, ConsumptionCallback) override {}
    bool getLastConsumedMessageIndex(int64_t&) override { return false; }
    void setNoMessagesConsumed(ConsumptionCallback) override {}
    void getMessagesBefore(MessagesCallback, int64_t, uint32_t) override {}
    void getMessagesAfter(MessagesCallback, int64_t, uint32_t) override {}
    void getLastMessages(MessagesCallback, uint32_t) override {}
    void sendMessage(const IZMessageOptions&, MessageCallback) override {}
    void removeMessage(std::shared_ptr<IZMessage>, ZMResultCallback) override {}
};

}  // namespace qrx::testing
