#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/ConversationInfo.h"
#include "foundation/ZMStateMachine.h"
#include "foundation/ZUri.h"
#include "messaging/conversations/ZMChannelsState.h"
#include "messaging/data/IZMDataMapObserver.h"
#include "messaging/data/ZMChannelsInternal.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

class IZMDataMap;
class IZMObjectsFactory;
class ZMChannelDescriptorInternal;
class ZMChannelInternal;
class ZMClientInternal;
class ZMHTTPRequesterInternal;
class ZMJson;
class ZMResultsExecutor;
class ZMTypingIndicatorInternal;

// The signed-in user's conversations: the user's own list, fed by the
// messaging service's list and the user-conversations map, and a cache of
// every conversation object made here. Tells the client through its state
// signal when the initial list is complete and through the client when every
// listed conversation has synchronised.
// Lock order: the API mutex, then one of the user-list and cache mutexes.
class ZMChannels : public ZMChannelsInternal,
                   public IZMDataMapObserver,
                   public std::enable_shared_from_this<ZMChannels> {
public:
    using CreateResult = ZOperationResult<std::shared_ptr<ConversationInfo>>;

    ZMChannels(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
               const ZUri& channelsLink, const ZUri& currentUserLink,
               std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
               std::shared_ptr<ZMHTTPRequesterInternal> requester, std::shared_ptr<ZMResultsExecutor> results,
               const std::string& instanceId);
    ~ZMChannels() override;

    ZMChannels(const ZMChannels&) = delete;
    ZMChannels& operator=(const ZMChannels&) = delete;

    // IZMChannels
    void getChannels(const std::string& pageToken, PageCallback callback) override;
    ChannelList getUserChannels() override;
    ChannelList getUserChannelsSorted(int32_t criterion, int32_t order) override;
    void getChannel(const std::string& sidOrUniqueName, ChannelCallback callback) override;
    void createConversation(std::shared_ptr<IZMChannelOptions> options, ChannelCallback callback) override;
    std::list<std::shared_ptr<IZMember>> getMembersByIdentity(const std::string& identity) override;

    // ZMChannelsInternal
    void initialize(const std::string& mapName) override;
    void deinitialize() override;
    int32_t getChannelsToSynchronizeCount() override;
    std::shared_ptr<ZMChannelInternal> getCachedChannel(const std::string& sidOrUniqueName) override;
    void onChannelSynchronized(const std::string& sid) override;
    void removeChannelFromCache(const std::string& sid) override;
    ZMStateChangedSignal& stateChanged() override { return stateSignal_; }

    // IZMDataMapObserver
    void onObjectBound(const MapPtr& map) override;
    void onError(const MapPtr& map, const ZErrorInfo& error) override;
    void onQueryPage(const MapPtr& map, const Keys& keys, int requestId) override;
    void onQueryDone(const MapPtr& map, const Keys& keys, int requestId) override;
    void onQueryError(const MapPtr& map, const ZErrorInfo& error, int requestId) override;
    void onItemAdded(const MapPtr& map, const std::string& key) override;
    void onItemRemoved(const MapPtr& map, const std::string& key) override;
    void onItemUpdated(const MapPtr& map, const std::string& key, const std::string& data,
                       const std::string& previousData) override;

    int32_t currentState() const { return machine_.currentState(); }

private:
    friend class ZMChannelsState;
    friend class ZMChannelsStateNotInitialized;
    friend class ZMChannelsStateUserChannelsInitializing;
    friend class ZMChannelsStateInitialized;
    friend class ZMChannelsStateShutdown;

    using ChannelMap = std::unordered_map<std::string, std::shared_ptr<ZMChannelInternal>>;
    using Descriptor = std::shared_ptr<ZMChannelDescriptorInternal>;

    template <typename Call>
    void withState(Call call) {
        auto current = machine_.lockCurrentState();
        if (current) call(*current.state);
    }

    void openUserChannelsMap();
    std::shared_ptr<IZMDataMap> userChannelsMap();
    void requestSyncronizationList(const std::string& pageToken);
    void onSynchronizationList(const std::shared_ptr<IZMResult>& result, const std::string& nextToken,
                               const DescriptorList& descriptors);
    // Reads the page's items; each fills its place in the pending list.
    void collectUserChannelsPage(const Keys& keys);
    void onQueryItemRead(size_t slot, const std::string& key, const std::shared_ptr<ZMJson>& item);
    void onQueryFinished();
    void completeUserChannels();
    void handleUserChannelItem(const std::string& sid, const ZMChannelDescriptorInternal& descriptor,
                               bool notifyAdded, bool trackSynchronization);
    void onItemRead(const std::string& key, const std::shared_ptr<ZMJson>& item);
    // The map listed the conversation.
    void addUserChannel(const std::string& sid, std::shared_ptr<ZMChannelInternal> channel);
    // A create's reply: listed unless already listed or the map has removed it
    // since; whether it was listed now.
    bool addCreatedChannel(const std::string& sid, std::shared_ptr<ZMChannelInternal> channel);
    std::shared_ptr<ZMChannelInternal> findUserChannel(const std::string& sid);
    // The map removed the conversation.
    std::shared_ptr<ZMChannelInternal> takeUserChannel(const std::string& sid);
    // The cached object of the sid, made if none; created says which.
    std::shared_ptr<ZMChannelInternal> createChannel(const std::string& sid, bool* created = nullptr);
    // The caller holds the cache mutex.
    std::shared_ptr<ZMChannelInternal> getChannelFromCache(const std::string& id, bool byUniqueName);
    void requestChannel(const std::string& id, ChannelCallback callback);
    void onChannelEntry(const std::string& id, const std::shared_ptr<IZMChannelDescriptor>& descriptor,
                        const std::shared_ptr<IZMResult>& result);
    void sendCreateConversationCommand(const std::shared_ptr<IZMChannelOptions>& options, ChannelCallback callback);
    void onConversationCreated(const CreateResult& result, const optional<int32_t>& type,
                               const ChannelCallback& callback);
    void deinitializeAll();
    // The list is complete and the client told: a later last synchronisation reports 2.
    void releaseSynchronizationReport();
    void reportAllSynchronizedLocked();

    ZMStateChangedSignal stateSignal_;
    ZMStateMachine<ZMChannelsState> machine_;

    std::mutex userListMutex_;
    ChannelMap userList_;
    // Sids whose item the map removed and has not listed again: a create's
    // reply that arrives after the user left must not list the conversation
    // for good. Guarded by userListMutex_.
    std::unordered_set<std::string> removedByMap_;
    std::mutex cacheMutex_;
    ChannelMap cache_;
    std::unordered_multimap<std::string, ChannelCallback> pendingEntryRequests_;  // guarded by apiMutex_

    const std::shared_ptr<IZMObjectsFactory> factory_;
    const std::weak_ptr<ZMClientInternal> client_;
    const ZUri channelsLink_;
    const ZUri currentUserLink_;
    std::string mapName_;  // set before the map opens
    std::recursive_mutex apiMutex_;
    std::mutex mapMutex_;
    std::shared_ptr<IZMDataMap> userChannelsMap_;
    std::mutex typingMutex_;
    std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator_;
    const std::shared_ptr<ZMHTTPRequesterInternal> requester_;
    const std::shared_ptr<ZMResultsExecutor> results_;

    std::mutex toSynchronizeMutex_;
    // Sid to its entries: a report removes all of one sid at once, without a scan.
    std::unordered_map<std::string, int32_t> toSynchronize_;
    int32_t toSynchronizeCount_ = 0;  // entries, repeats included
    bool synchronizationReleased_ = false;  // guarded by toSynchronizeMutex_
    bool listCompleted_ = false;            // guarded by toSynchronizeMutex_
    bool allSynchronizedReported_ = false;  // guarded by toSynchronizeMutex_
    std::atomic<int32_t> initialCount_{0};

    // Gathered while the initial list is read, in arrival order; a map item
    // still being read holds an empty place. Guarded by apiMutex_.
    std::vector<Descriptor> pendingDescriptors_;
    size_t pendingItemReads_ = 0;
    bool queryDone_ = false;
};

}  // namespace qrx
