/*
 * Declares a participant collection that stands between API callers, a state machine and a synced
 * map. The operations and the map's query events are handed to the current ZMMembersState, and the
 * state classes named as friends call back into the private methods to subscribe, send commands or
 * fill the index. Item events skip the states and change the index themselves, then tell the
 * client. The index is the shared store that both paths write and the getters read.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "foundation/ZMStateMachine.h"
#include "foundation/ZUri.h"
#include "messaging/data/IZMDataMap.h"
#include "messaging/data/IZMDataMapObserver.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/ZMMemberInternal.h"
#include "messaging/data/updateKinds.h"
#include "messaging/messages/ZMMembersState.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMObjectsFactory;
class ZMChannelInternal;
class ZMClientInternal;
class ZMJson;
class ZMResultsExecutor;

// The participants of one conversation, following its members map (keys are
// participant sids): one participant object per item, found by sid and by
// identity, every change told to the client's listener, and the commands
// that add and remove participants. Lock order: apiMutex_, the state
// machine's lock, indexMutex_; the client is never called under indexMutex_.
// Always held in a shared pointer.
class ZMMembers : public IZMMembers, public IZMDataMapObserver, public std::enable_shared_from_this<ZMMembers> {
public:
    // Compared in onError, where it adds a log line about the channel.
    static constexpr int32_t kMapNotFoundCode = 54300;
    // Posted by sendRemoveCommand for a null member or for one whose sid is still empty.
    static constexpr int32_t kNoSidCode = 102;

    ZMMembers(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
              std::weak_ptr<ZMChannelInternal> channel, ZUri participantsUrl,
              std::shared_ptr<ZMResultsExecutor> results, const std::string& instanceId);
    ~ZMMembers() override;

    ZMMembers(const ZMMembers&) = delete;
    ZMMembers& operator=(const ZMMembers&) = delete;

    // IZMMembers
    std::list<std::shared_ptr<IZMember>> getMembersList() const override;
    // Returns null for an empty or unknown identity. Like the other participant getters here it
    // takes indexMutex_ and not apiMutex_, so it does not wait for a running operation or
    // notification.
    std::shared_ptr<IZMember> getMember(const std::string& identity) const override;
    std::shared_ptr<IZMember> getMemberBySid(const std::string& sid) const override;
    std::shared_ptr<IZMChannel> getChannel() const override;
    void add(const IZMemberOptions& options, MemberCallback callback) override;
    void remove(std::shared_ptr<IZMember> member, ZMResultCallback callback) override;
    void setMapName(const std::string& name) override;

    // IZMCollection
    void initialize() override;
    void deinitialize() override;
    void shutdown(const ZErrorInfo& error) override;
    // Does not take apiMutex_, so the state may have moved on by the time the caller looks at the
    // value.
    int32_t getCollectionState() const override { return machine_.currentState(); }
    ZMStateChangedSignal& stateChanged() override { return machine_.stateChanged(); }

    // IZMDataMapObserver
    void onObjectBound(const MapPtr& map) override;
    void onError(const MapPtr& map, const ZErrorInfo& error) override;
    void onQueryPage(const MapPtr& map, const Keys& keys, int requestId) override;
    void onQueryDone(const MapPtr& map, const Keys& keys, int requestId) override;
    void onQueryError(const MapPtr& map, const ZErrorInfo& error, int requestId) override;
    void onItemAdded(const MapPtr& map, const std::string& key) override;
    void onItemRemoved(const MapPtr& map, const std::string& key) override;
    void onItemKeyChanged(const MapPtr& map, const std::string& key, const std::string& path) override;
    void onSubscriptionStateChanged(const MapPtr& map) override;

private:
    // Friendship is not inherited: a state class absent from this list, such as
    // ZMMembersStateInitialized or ZMMembersStateSkip, cannot use the private members directly,
    // even if its base can.
    friend class ZMMembersState;
    friend class ZMMembersStateActive;
    friend class ZMMembersStateNotInitialized;
    friend class ZMMembersStateInitializing;
    friend class ZMMembersStateShutdown;

    // Holds its own copies of the keys, because the participant's sid can change under the
    // participant's lock while the hashed views need stable keys. Whoever stores a new sid in an
    // indexed participant must replace its entry too, as getOrCreateMember does.
    struct MemberIndexEntry {
        std::string sid;
        std::string identity;
        std::shared_ptr<ZMMemberInternal> participant;
    };
    // Empty types that name the views, as in index_.get<BySid>(); without a tag a view would be
    // reached by its position.
    struct BySid {};
    struct ByIdentity {};
    // Both views accept duplicates: non-chat participants share the empty
    // identity, and participants added here share the empty sid until their
    // item arrives.
    using MemberIndex = boost::multi_index_container<
        MemberIndexEntry,
        boost::multi_index::indexed_by<
            boost::multi_index::hashed_non_unique<
                boost::multi_index::tag<BySid>,
                boost::multi_index::member<MemberIndexEntry, std::string, &MemberIndexEntry::sid>>,
            boost::multi_index::hashed_non_unique<
                boost::multi_index::tag<ByIdentity>,
                boost::multi_index::member<MemberIndexEntry, std::string, &MemberIndexEntry::identity>>>>;

    // Reads the keys back from the participant, so its sid must be stored before this is called.
    static MemberIndexEntry makeIndexEntry(const std::shared_ptr<ZMMemberInternal>& participant);

    // Hands the call to the current state, under the machine's lock.
    template <typename Call>
    void withState(Call call) {
        // current holds the lock until withState returns, so the state cannot be exchanged during
        // the call and calls from different threads run one after another. If no state is set, the
        // call is skipped.
        auto current = machine_.lockCurrentState();
        if (current) call(*current.state);
    }
    bool isShutDown() const;

    // The methods from here to sendRemoveCommand do not check the current state; that is left to
    // the state that calls them, so calling one directly would bypass the state machine.
    void subscribe(const std::string& mapName);
    void unsubscribe();
    void doShutdown(const ZErrorInfo& error);
    void sendAddParticipantCommand(const IZMemberOptions& options, MemberCallback callback);
    void onAddParticipantResult(const ZErrorInfo& result, const std::string& identity,
                                const MemberCallback& callback);
    void sendRemoveCommand(std::shared_ptr<IZMember> member, ZMResultCallback callback);

    // Returns a held participant, a new one, or null if the factory makes none; throws
    // std::runtime_error when both arguments are empty.
    std::shared_ptr<ZMMemberInternal> getOrCreateMember(const std::string& identity, const std::string& sid);
    std::shared_ptr<ZMMemberInternal> parseMemberItem(const std::string& key, const ZMJson& item);
    void parseMembersPage(const Keys& keys);
    std::shared_ptr<ZMMemberInternal> removeMemberBySid(const std::string& sid);
    // The pointer stays good after indexMutex_ is released, even if the entry is removed
    // meanwhile, because it shares ownership.
    std::shared_ptr<ZMMemberInternal> findMemberBySid(const std::string& sid) const;
    void updateLastConsumedMessageIndex(const std::string& sid, int64_t index);
    void updateLastConsumptionTimestamp(const std::string& sid, const std::string& timestamp);
    std::shared_ptr<ZMJson> readItem(const MapPtr& map, const std::string& key) const;

    void notifyMemberAdded(const std::shared_ptr<ZMMemberInternal>& member);
    void notifyMemberDeleted(const std::shared_ptr<ZMMemberInternal>& member);
    void notifyMemberUpdated(const std::shared_ptr<ZMMemberInternal>& member, ZMMemberUpdate update);

    ZMStateMachine<ZMMembersState> machine_;
    // Also registered in machine_. This second pointer keeps the concrete type, which doShutdown
    // needs to store the error.
    const std::shared_ptr<ZMMembersStateShutdown> shutdownState_;
    const std::shared_ptr<IZMObjectsFactory> factory_;
    // Weak, so a user of it has to lock it first and cope with a client that is already gone.
    const std::weak_ptr<ZMClientInternal> client_;
    mutable std::mutex indexMutex_;
    MemberIndex index_;  // guarded by indexMutex_
    const std::weak_ptr<ZMChannelInternal> channel_;
    std::shared_ptr<IZMDataMap> map_;  // guarded by apiMutex_
    // Set by onObjectBound; tells subscribe whether a map it already holds can be queried at once.
    std::atomic<bool> boundFlag_{false};
    // Becoming initialized depends on two events that may come in either order: this one and the
    // end of the query. Both flags are atomic because onSubscriptionStateChanged uses them without
    // apiMutex_.
    std::atomic<bool> subscribedFlag_{false};
    std::atomic<bool> queryDoneFlag_{false};
    // Recursive because subscribe locks it again when it runs inside initialize, on a thread that
    // already holds it.
    std::recursive_mutex apiMutex_;
    std::string mapName_;  // guarded by apiMutex_
    const ZUri participantsUrl_;
    const std::shared_ptr<ZMResultsExecutor> results_;
};

}  // namespace qrx
