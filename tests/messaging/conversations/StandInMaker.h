/*
 * Supplies collections that complete their own start: initialize posts a task to the executor, and
 * that task moves the state and raises the signal, so a conversation gets through its
 * initialisation without a test moving anything. The maker gives its one executor to every
 * participants and messages object it makes. It also files each horizon under the
 * user-conversation address, from where a test fetches it with horizon(); the messages object owns
 * the horizon, so the lookup works only while some owner is alive.
 */
#pragma once

// Messages, participants and users as stand-ins for the assembled client:
// the collections reach their initialised states on the executor once asked,
// everyone takes part, and the read position each conversation hands its
// messages is kept for the test.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/stateNames.h"
#include "messaging/conversations/IZMCollectionsMaker.h"
#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/data/IZMMembers.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/messaging/data/StubMessages.h"

namespace qrx::testing {

// Reaches its initialised state on the executor once asked to initialise.
template <typename Interface>
class SelfStartingCollection : public Interface,
                               public std::enable_shared_from_this<SelfStartingCollection<Interface>> {
public:
    // The derived class passes the state that counts as initialised for its kind, such as
    // StateMembersInitialized.
    SelfStartingCollection(std::weak_ptr<AbstractExecutor> executor, int32_t initialized)
        : executor_(std::move(executor)), initialized_(initialized) {}
    // Needs an object owned by a shared_ptr, since shared_from_this fails without one. If the
    // executor is gone nothing is posted, and the state stays as it is.
    void initialize() override {
        auto executor = executor_.lock();
        if (!executor) return;
        // A weak reference lets a collection be dropped while its task is still queued; the task
        // then does nothing.
        std::weak_ptr<SelfStartingCollection> weak = this->shared_from_this();
        executor->post([weak] {
            if (auto self = weak.lock()) {
                // The state changes before the signal, so listeners read the new one. A second
                // initialize signals again, now with the initialised state as both old and new.
                const int32_t old = self->state_.exchange(self->initialized_);
                self->signal_(old, self->initialized_);
            }
        });
    }
    // The state is not reset, so the collection keeps reporting itself initialised after this.
    void deinitialize() override {}
    void shutdown(const ZErrorInfo&) override {}
    int32_t getCollectionState() const override { return state_.load(); }
    ZMStateChangedSignal& stateChanged() override { return signal_; }

private:
    const std::weak_ptr<AbstractExecutor> executor_;
    const int32_t initialized_;
    std::atomic<int32_t> state_{0};
    ZMStateChangedSignal signal_;
};

class StartingMembers : public SelfStartingCollection<StubMembers> {
public:
    explicit StartingMembers(std::weak_ptr<AbstractExecutor> executor)
        : SelfStartingCollection(std::move(executor), StateMembersInitialized) {}
    // Everyone takes part.
    std::shared_ptr<IZMember> getMember(const std::string& identity) const override {
        // Each call makes a new object, so two lookups of one identity give equal names but
        // different pointers.
        return std::make_shared<FakeMember>(identity);
    }
    // Lookups by sid find nobody, unlike those by identity.
    std::shared_ptr<IZMember> getMemberBySid(const std::string&) const override { return nullptr; }
    void setMapName(const std::string&) override {}
};

class StartingMessages : public SelfStartingCollection<StubMessages> {
public:
    // Holds the read position as the conversation's messages do.
    StartingMessages(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<ZMConsumptionHorizon> horizon)
        : SelfStartingCollection(std::move(executor), StateMessagesInitialized), horizon_(std::move(horizon)) {}
    void setListName(const std::string&) override {}

private:
    // This shared reference keeps the horizon alive, and with it the maker's weak entry for it.
    const std::shared_ptr<ZMConsumptionHorizon> horizon_;
};

class StandInMaker : public IZMCollectionsMaker {
public:
    explicit StandInMaker(std::weak_ptr<AbstractExecutor> executor) : executor_(std::move(executor)) {}
    // Single messages and single users are not supplied: both makers return null.
    std::shared_ptr<ZMessageInternal> makeMessage(ClientRef, Requester, Results, const ZUri&, int64_t) override {
        return nullptr;
    }
    std::shared_ptr<IZMessages> makeMessages(Factory, ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri&,
                                             const ZUri& userChannelUri, Requester,
                                             std::shared_ptr<ZMConsumptionHorizon> horizon, Results,
                                             const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry must be written before the parameter is moved on in the next line, or it would
        // hold an empty pointer. A second conversation object with the same address replaces the
        // entry.
        horizons_[userChannelUri.toString()] = horizon;
        return std::make_shared<StartingMessages>(executor_, std::move(horizon));
    }
    // The read position of the conversation with that user-conversation address, as its messages feed it.
    std::shared_ptr<ZMConsumptionHorizon> horizon(const std::string& userChannelUrl) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Gives null for an unknown address and for a horizon that has already gone. The subscript
        // adds an empty entry for an unknown address, so even this read changes the map and needs
        // the lock.
        return horizons_[userChannelUrl].lock();
    }
    std::shared_ptr<ZMMemberInternal> makeMember(ClientRef, Results, const ZUri&, const std::string& identity) override {
        return std::make_shared<StubMemberInternal>(identity);
    }
    std::shared_ptr<IZMMembers> makeMembers(Factory, ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri&,
                                            Results, const std::string&) override {
        return std::make_shared<StartingMembers>(executor_);
    }
    std::shared_ptr<IZMUser> makeUser(Factory, Results, ClientRef, const ZUri&, const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<ZMUsersInternal> makeUsers(Factory, Results, ClientRef, Requester, int32_t, const ZUri&,
                                               const std::string&) override {
        // The users get a recorder of their own that the maker does not keep.
        return std::make_shared<FakeUsers>(std::make_shared<CallRecorder>());
    }

private:
    const std::weak_ptr<AbstractExecutor> executor_;
    std::mutex mutex_;
    // Weak: the horizon holds the requester, which holds the factory, which holds this maker.
    std::map<std::string, std::weak_ptr<ZMConsumptionHorizon>> horizons_;
};

}  // namespace qrx::testing
