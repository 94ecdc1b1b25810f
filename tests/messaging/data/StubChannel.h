#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMChannel.h"

namespace qrx::testing {

// A joined, synchronised, active conversation "CH1" without collections that
// answers nobody. Fakes derive from it and keep only what their tests look at.
class StubChannel : public IZMChannel {
public:
    std::shared_ptr<IZMMembers> getMembers() override { return nullptr; }
    std::shared_ptr<IZMessages> getMessages() override { return nullptr; }
    std::shared_ptr<IZMConversationLimits> getConversationLimits() override { return nullptr; }
    std::string getFriendlyName() override { return {}; }
    std::string getAttributes() override { return {}; }
    int32_t getStatus() override { return 1; }
    int32_t getNotificationLevel() override { return 0; }
    int32_t getSynchronizationStatus() override { return 3; }
    std::string getSid() override { return "CH1"; }
    int32_t getType() override { return 0; }
    std::string getCreatedBy() override { return {}; }
    std::string getUniqueName() override { return {}; }
    std::string getDateUpdated() override { return {}; }
    std::string getDateCreated() override { return {}; }
    std::shared_ptr<IZMMessageDescriptor> getLastMessage() override { return nullptr; }
    int32_t getState() override { return 1; }
    optional<int64_t> getStateDateUpdated() override { return std::nullopt; }
    void getUnconsumedMessagesCount(CountCallback) override {}
    void getMessagesCount(CountCallback) override {}
    void getMembersCount(CountCallback) override {}
    void setFriendlyName(const std::string&, ZMResultCallback) override {}
    void setAttributes(const std::string&, ZMResultCallback) override {}
    void setType(int32_t, ZMResultCallback) override {}
    void setUniqueName(const std::string&, ZMResultCallback) override {}
    void join(ZMResultCallback) override {}
    void leave(ZMResultCallback) override {}
    void destroy(ZMResultCallback) override {}
    void setNotificationLevel(int32_t, ZMResultCallback) override {}
    void typing() override {}
};

}  // namespace qrx::testing
