#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/ZMState.h"
#include "messaging/data/IZMMembers.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMemberOptions;
class ZMMembers;

// The events and calls the participants hand to their current state. By
// default a state ignores them; every state deinitialises.
class ZMMembersState : public ZMState {
public:
    using Keys = std::list<std::string>;
    using MemberCallback = IZMMembers::MemberCallback;

    explicit ZMMembersState(ZMMembers* members) : members_(members) {}

    virtual void initialize(const std::string& /*mapName*/) {}
    virtual void onQueryPage(const Keys& /*keys*/) {}
    virtual void onQueryDone(const Keys& /*keys*/) {}
    virtual void onError() {}
    virtual void shutdown(const ZErrorInfo& /*error*/) {}
    // Unsubscribes and returns to state 0, from any state.
    virtual void deinitialize();
    virtual void add(const IZMemberOptions& /*options*/, MemberCallback /*callback*/) {}
    virtual void remove(std::shared_ptr<IZMember> /*member*/, ZMResultCallback /*callback*/) {}

protected:
    ZMMembers* const members_;
};

// The states before shutdown: commands go out, shutdown is taken.
class ZMMembersStateActive : public ZMMembersState {
public:
    using ZMMembersState::ZMMembersState;

    void shutdown(const ZErrorInfo& error) override;
    void add(const IZMemberOptions& options, MemberCallback callback) override;
    void remove(std::shared_ptr<IZMember> member, ZMResultCallback callback) override;
};

class ZMMembersStateNotInitialized : public ZMMembersStateActive {
public:
    using ZMMembersStateActive::ZMMembersStateActive;
    void initialize(const std::string& mapName) override;
};

class ZMMembersStateInitializing : public ZMMembersStateActive {
public:
    using ZMMembersStateActive::ZMMembersStateActive;
    void onQueryPage(const Keys& keys) override;
    void onQueryDone(const Keys& keys) override;
    void onError() override;
};

class ZMMembersStateInitialized : public ZMMembersStateActive {
public:
    using ZMMembersStateActive::ZMMembersStateActive;
};

// The initial load failed; initialize tries again.
class ZMMembersStateSkip : public ZMMembersStateNotInitialized {
public:
    using ZMMembersStateNotInitialized::ZMMembersStateNotInitialized;
};

// Answers commands with the record the shutdown gave.
class ZMMembersStateShutdown : public ZMMembersState {
public:
    static constexpr int32_t kShutdownCode = 101;
    static constexpr char kShutdownMessage[] = "Shutdown in progress";

    using ZMMembersState::ZMMembersState;

    void storeResult(const ZErrorInfo& error);
    void add(const IZMemberOptions& options, MemberCallback callback) override;
    void remove(std::shared_ptr<IZMember> member, ZMResultCallback callback) override;

private:
    ZErrorInfo result() const;

    mutable std::mutex mutex_;
    ZErrorInfo result_{0, kShutdownCode, kShutdownMessage};
};

}  // namespace qrx
