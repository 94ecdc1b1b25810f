/*
 * Gives tests a conversation that can be built from a sid and, optionally, a participant
 * collection, with fixed answers for the rest of the interface. The getters return constants or
 * those two stored values, and the setters and operations have empty bodies, so a call leaves no
 * trace that a later getter could show. Callbacks handed in are dropped without being run. A test
 * that waits for an answer therefore needs a derived fake that overrides the operation.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "messaging/data/IZMMembers.h"
#include "messaging/data/ZMChannelInternal.h"

namespace qrx::testing {

// A joined, synchronised, active conversation that knows its sid and its
// participants and answers nobody. Fakes derive from it and keep only what
// their tests look at.
class StubChannel : public ZMChannelInternal {
public:
    explicit StubChannel(std::string sid = "CH1", std::shared_ptr<IZMMembers> members = nullptr)
        : sid_(std::move(sid)), members_(std::move(members)) {}

    // Returns a shared owner of the collection, or null when none was given. There is no lock
    // around the pointer, which is why a replacement has to happen before other threads can call
    // this.
    std::shared_ptr<IZMMembers> getMembers() override { return members_; }
    // Before the conversation is shared between threads.
    void setMembers(std::shared_ptr<IZMMembers> members) { members_ = std::move(members); }
    std::string getSid() override { return sid_; }
    int32_t getSynchronizationStatus() override { return 3; }

    std::shared_ptr<IZMessages> getMessages() override { return nullptr; }
    std::shared_ptr<IZMConversationLimits> getConversationLimits() override { return nullptr; }
    std::string getFriendlyName() override { return {}; }
    // Empty text is not valid JSON, unlike the "{}" that the member, message and user stubs give.
    // A test whose code parses the attributes has to override this.
    std::string getAttributes() override { return {}; }
    int32_t getStatus() override { return 1; }
    int32_t getNotificationLevel() override { return 0; }
    int32_t getType() override { return 0; }
    std::string getCreatedBy() override { return {}; }
    std::string getUniqueName() override { return {}; }
    std::string getDateUpdated() override { return {}; }
    std::string getDateCreated() override { return {}; }
    std::shared_ptr<IZMMessageDescriptor> getLastMessage() override { return nullptr; }
    int32_t getState() override { return 1; }
    optional<int64_t> getStateDateUpdated() override { return {}; }
    // The count is never delivered, not even as zero, so code that continues from the callback
    // stops here.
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
    // Overriding one of the two initialize overloads in a fake hides the other for calls made
    // through the fake's own type, though not through the base class.
    void initialize(int32_t, bool) override {}
    void initialize(ChannelHandler) override {}
    void setFriendlyNameInternal(const std::string&) override {}
    void setUniqueNameInternal(const std::string&) override {}
    void setAttributesInternal(const std::string&) override {}
    void setDocumentName(const std::string&) override {}
    // Ignored: sid_ is const, so the sid from the constructor holds for the object's whole life.
    void setSid(const std::string&) override {}
    void onStateEvent(const ZErrorInfo&) override {}
    void setTypeInternal(int32_t) override {}
    void setStateInternal(int32_t) override {}
    void setStateDateUpdatedInternal(optional<int64_t>) override {}
    std::string getLogContext() override { return sid_; }
    std::string getFriendlyNameRef() override { return {}; }
    std::string getUniqueNameRef() override { return {}; }
    void setLastConsumedMessageIndexInternal(int64_t) override {}
    // The same -1 that ZMChannelDescriptor gives when no read index is known; 0 would be a real
    // index.
    int64_t getLastConsumedMessageIndex() override { return -1; }
    void setNotificationLevelInternal(int32_t) override {}
    void notifyChannelUpdated(ZMChannelUpdate) override {}
    void notifyChannelDeleted() override {}

private:
    const std::string sid_;
    std::shared_ptr<IZMMembers> members_;
};

}  // namespace qrx::testing
