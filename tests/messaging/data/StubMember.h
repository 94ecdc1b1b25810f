#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/ZMMemberInternal.h"

namespace qrx::testing {

// A participant that is only its identity: for tests that need one to pass
// around, not one that edits or leads to its user.
template <typename Base>
class StubMemberOf : public Base {
public:
    explicit StubMemberOf(std::string identity = {}) : identity_(std::move(identity)) {}

    std::string getAttributes() const override { return "{}"; }
    std::string getIdentity() const override { return identity_; }
    std::shared_ptr<IZMChannel> getChannel() const override { return nullptr; }
    std::shared_ptr<IZMMembers> getMembers() const override { return nullptr; }
    std::string getSid() const override { return {}; }
    bool getLastConsumedMessageIndex(int64_t&) const override { return false; }
    std::string getLastConsumptionTimestamp() const override { return {}; }
    std::string getDateCreated() const override { return {}; }
    std::string getDateUpdated() const override { return {}; }
    optional<std::string> getType() const override { return std::nullopt; }
    void remove(ZMResultCallback) override {}
    void setAttributes(const std::string&, ZMResultCallback) override {}
    void getUserDescriptor(typename Base::DescriptorCallback) override {}
    void getAndSubscribeUser(typename Base::UserCallback) override {}

private:
    const std::string identity_;
};

using StubMember = StubMemberOf<IZMember>;

// The same, as the objects factory makes participants: it keeps nothing stored.
class StubMemberInternal : public StubMemberOf<ZMMemberInternal> {
public:
    using StubMemberOf::StubMemberOf;
    void storeChannel(std::weak_ptr<ZMChannelInternal>) override {}
    void storeUsers(std::weak_ptr<ZMUsersInternal>) override {}
    void storeSid(const std::string&) override {}
    void storeLastConsumedMessageIndex(int64_t) override {}
    void storeLastConsumptionTimestamp(const std::string&) override {}
    void storeDateUpdated(const std::string&) override {}
    void storeDateCreated(const std::string&) override {}
    void storeType(const std::string&) override {}
    void storeAttributes(const std::string&) override {}
};

// Participants that hold nobody and do nothing; the collection's own
// operations (initialize, state) are left to the fake deriving from it.
class StubMembers : public IZMMembers {
public:
    std::list<std::shared_ptr<IZMember>> getMembersList() const override { return {}; }
    std::shared_ptr<IZMember> getMember(const std::string&) const override { return nullptr; }
    std::shared_ptr<IZMember> getMemberBySid(const std::string&) const override { return nullptr; }
    std::shared_ptr<IZMChannel> getChannel() const override { return nullptr; }
    void add(const IZMemberOptions&, MemberCallback) override {}
    void remove(std::shared_ptr<IZMember>, ZMResultCallback) override {}
    void setMapName(const std::string&) override {}
};

}  // namespace qrx::testing
