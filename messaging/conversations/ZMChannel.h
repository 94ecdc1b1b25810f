/*
 * Declares the object behind one conversation, which divides its work between a state machine and
 * private helpers. A call that depends on how far the conversation has come goes through withState
 * to the current state, and that state calls back into the private send, queue, parse and open
 * methods, which is why the states are friends. Document events arrive through the observer
 * methods, while the list of conversations pushes participation, type and read position in through
 * the Internal setters. Callbacks that must wait sit in two queues that are emptied together.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/ZMStateMachine.h"
#include "foundation/ZUri.h"
#include "foundation/optional.h"
#include "messaging/conversations/ZMChannelState.h"
#include "messaging/data/IZMDataDocumentObserver.h"
#include "messaging/data/ZMChannelInternal.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMMembers;
class IZMObjectsFactory;
class IZMessages;
class PeriodicTimer;
class ZMChannelsInternal;
class ZMClientInternal;
class ZMDataDocument;
class ZMHTTPRequesterInternal;
class ZMJson;
class ZMMessageDescriptor;
class ZMResultsExecutor;
class ZMTypingIndicatorInternal;

// One conversation of the signed-in user: its channel document, the fields
// read from it, its participants and messages while the user takes part, and
// the commands that change it. Calls that act go to the current state, which
// carries them out, queues them until initialisation ends or refuses them.
// Lock order: the document mutex, then the state machine's.
class ZMChannel : public ZMChannelInternal,
                  public IZMDataDocumentObserver,
                  public std::enable_shared_from_this<ZMChannel> {
public:
    // The client and the list of conversations are taken as weak pointers: ZMChannels holds this
    // object in its cache and user list, so a strong pointer back would keep both alive. The
    // typing indicator may be null, because ZMChannels drops its own pointer on shutdown and
    // passes on whatever it has.
    ZMChannel(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
              const ZUri& channelUri, const ZUri& userChannelUri,
              std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
              std::shared_ptr<ZMHTTPRequesterInternal> requester, std::weak_ptr<ZMChannelsInternal> channels,
              std::shared_ptr<ZMResultsExecutor> results);
    ~ZMChannel() override;

    // Each state keeps a raw pointer to the ZMChannel it was built for, so states shared with a
    // copy would go on acting on the original.
    ZMChannel(const ZMChannel&) = delete;
    ZMChannel& operator=(const ZMChannel&) = delete;

    // IZMChannel
    std::shared_ptr<IZMMembers> getMembers() override;
    std::shared_ptr<IZMessages> getMessages() override;
    std::shared_ptr<IZMConversationLimits> getConversationLimits() override;
    std::string getFriendlyName() override;
    std::string getAttributes() override;
    // The numeric getters read atomics and wait for no lock. Two of them called one after the
    // other can fall on either side of an update, so together they are not a snapshot.
    int32_t getStatus() override { return status_.load(); }
    int32_t getNotificationLevel() override { return notificationLevel_.load(); }
    int32_t getSynchronizationStatus() override { return synchronizationStatus_.load(); }
    std::string getSid() override;
    int32_t getType() override { return type_.load(); }
    std::string getCreatedBy() override;
    std::string getUniqueName() override;
    std::string getDateUpdated() override;
    std::string getDateCreated() override;
    std::shared_ptr<IZMMessageDescriptor> getLastMessage() override;
    int32_t getState() override { return state_.load(); }
    optional<int64_t> getStateDateUpdated() override;
    void getUnconsumedMessagesCount(CountCallback callback) override;
    void getMessagesCount(CountCallback callback) override;
    void getMembersCount(CountCallback callback) override;
    void setFriendlyName(const std::string& friendlyName, ZMResultCallback callback) override;
    void setAttributes(const std::string& attributes, ZMResultCallback callback) override;
    void setType(int32_t type, ZMResultCallback callback) override;
    void setUniqueName(const std::string& uniqueName, ZMResultCallback callback) override;
    void join(ZMResultCallback callback) override;
    void leave(ZMResultCallback callback) override;
    void destroy(ZMResultCallback callback) override;
    void setNotificationLevel(int32_t level, ZMResultCallback callback) override;
    void typing() override;

    // ZMChannelInternal
    void initialize(int32_t status, bool notifyAdded) override;
    // The handler is answered when initialisation ends, at once if the current state has nothing
    // left to set up, or with the stored record and no conversation after shutdown.
    void initialize(ChannelHandler handler) override;
    void setFriendlyNameInternal(const std::string& friendlyName) override;
    void setUniqueNameInternal(const std::string& uniqueName) override;
    void setAttributesInternal(const std::string& attributes) override;
    void setDocumentName(const std::string& name) override;
    void setSid(const std::string& sid) override;
    void onStateEvent(const ZErrorInfo& error) override;
    void setTypeInternal(int32_t type) override { type_.store(type); }
    void setStateInternal(int32_t state) override { state_.store(state); }
    void setStateDateUpdatedInternal(optional<int64_t> seconds) override;
    std::string getLogContext() override { return machine_.id(); }
    std::string getFriendlyNameRef() override;
    std::string getUniqueNameRef() override;
    void setLastConsumedMessageIndexInternal(int64_t index) override;
    int64_t getLastConsumedMessageIndex() override { return lastConsumedMessageIndex_.load(); }
    void setNotificationLevelInternal(int32_t level) override { notificationLevel_.store(level); }
    void notifyChannelUpdated(ZMChannelUpdate update) override;
    // ZMChannels calls this after onStateEvent, so the conversation has already been told to shut
    // down when the deletion is announced.
    void notifyChannelDeleted() override;

    // IZMDataDocumentObserver
    void onObjectBound(const std::shared_ptr<ZMDataDocument>& document) override;
    void onRemoved(const std::shared_ptr<ZMDataDocument>& document) override;
    void onError(const std::shared_ptr<ZMDataDocument>& document, const ZErrorInfo& error) override;
    void onKeyChanged(const std::shared_ptr<ZMDataDocument>& document, const std::string& path) override;

    // The state machine's current state id.
    int32_t getChannelState() const { return machine_.currentState(); }
    std::string getDocumentName();

private:
    friend class ZMChannelState;
    friend class ZMChannelStateActive;
    friend class ZMChannelStateNotInitialized;
    friend class ZMChannelStateInitializing;
    friend class ZMChannelStateDocument;
    friend class ZMChannelStateCollectionsInitializing;
    friend class ZMChannelStateCollections;
    friend class ZMChannelStateShutdown;

    // Hands the call to the current state, under the machine's lock.
    template <typename Call>
    void withState(Call call) {
        // The guard lives to the end of the function, so the lock spans the whole call, including
        // a setState the state makes from inside it. Without a current state nothing is called, so
        // a caller that wants a value must start from a default.
        auto current = machine_.lockCurrentState();
        if (current) call(*current.state);
    }

    // The result is built before the guard is destroyed, so the copy is complete while the lock is
    // still held. The caller must not hold fieldsMutex_ already, since a std::mutex cannot be
    // taken twice by one thread.
    template <typename T>
    T copyOf(const T& field) const {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        return field;
    }

    std::weak_ptr<IZMDataDocumentObserver> asDocumentObserver();

    // Conversation handlers come from initialize. Result handlers come from joins that succeeded
    // while the initialisation had not ended.
    void queueHandler(ChannelHandler handler);
    void queueResultHandler(ZMResultCallback callback);
    // Both queues, emptied.
    std::pair<std::list<ChannelHandler>, std::list<ZMResultCallback>> takeHandlers();
    // The states pass 200 once the document is ready, with or without the collections, and 20500
    // when it failed to open. A handler queued just before this call is answered by it, which is
    // how an initialize with nothing left to do gets its answer.
    void executeHandlers(int32_t code);
    void notifyChannelAdded();
    // The states pass 2 when the document alone is ready, 3 with the collections as well, 4 on
    // failure and 0 on shutdown. ZMChannels counts 2 to 4 as the end of this conversation's
    // synchronisation.
    void setSynchronizationStatus(int32_t value);
    void openChannelDocument();
    // A listed conversation whose document failed to open, or a joined one
    // whose collections were skipped, opens it again later, each time a
    // little later: nothing else would ever fill it.
    void scheduleReopen();
    bool reopenWanted();
    void reopenDocument();
    void parseDocument();
    // Stores the current state of a document's "state" object and gives its date.
    optional<int64_t> readState(const ZMJson& state);
    // A failure may run this a second time without a change of state, when initialize was called
    // again meanwhile.
    void initializeChannelCollections();
    void onCollectionsStateChanged();
    void removeFromChannels();
    void shutdownWithResult(const ZErrorInfo& error);
    void removedFromService(optional<ZErrorInfo> cause);

    void sendJoinChannelCommand(optional<std::string> attributes, optional<std::string> roleSid,
                                ZMResultCallback callback);
    void sendLeaveChannelCommand(ZMResultCallback callback);
    // An optional without a value is not the same as an empty text, so one field can be passed
    // while the others are marked as not given.
    void sendEditChannelCommand(optional<std::string> uniqueName, optional<std::string> friendlyName,
                                optional<std::string> attributes, ZMResultCallback callback);
    void sendDestroyChannelCommand(ZMResultCallback callback);
    void sendChangeNotificationLevelCommand(int32_t level, ZMResultCallback callback);
    void onJoinResult(const ZErrorInfo& record, const ZMResultCallback& callback);
    void onLeaveResult(const ZErrorInfo& record, const ZMResultCallback& callback);
    void onEditResult(const ZErrorInfo& record, const ZMResultCallback& callback);

    // The attribute names the number wanted: messages_count or participants_count here,
    // unread_messages_count for the user's own.
    void requestPublicCount(const std::string& attribute, CountCallback callback);
    void requestUserCount(const std::string& attribute, CountCallback callback);

    ZMStateMachine<ZMChannelState> machine_;
    // Kept under its own type because storeResult is not part of ZMChannelState.
    std::shared_ptr<ZMChannelStateShutdown> shutdownState_;
    const std::shared_ptr<IZMObjectsFactory> factory_;
    const std::weak_ptr<ZMClientInternal> client_;
    const ZUri channelUri_;
    const ZUri membersUri_;
    const ZUri messagesUri_;
    const ZUri userChannelUri_;
    const std::shared_ptr<ZMHTTPRequesterInternal> requester_;
    const std::shared_ptr<ZMResultsExecutor> results_;

    // Guarded by the state machine's lock.
    std::shared_ptr<IZMMembers> members_;
    // Members and messages stay set after the user leaves: leaving the collections state
    // deinitialises them without clearing the pointers, and the document state still hands them
    // out.
    std::shared_ptr<IZMessages> messages_;
    std::shared_ptr<ZMDataDocument> document_;
    std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator_;
    std::shared_ptr<PeriodicTimer> reopenTimer_;
    std::chrono::milliseconds reopenDelay_;

    // The texts and values the document writes and any thread reads: copies
    // are handed out under this lock.
    mutable std::mutex fieldsMutex_;
    std::string friendlyName_;
    std::string sid_;
    std::string attributes_;
    std::string documentName_;
    std::string uniqueName_;
    std::string dateCreated_;
    std::string dateUpdated_;
    std::string createdBy_;
    std::shared_ptr<ZMMessageDescriptor> lastMessage_;
    optional<int64_t> stateDateUpdated_;

    // Starts as not participating, which a conversation listed by a create reply has to overwrite
    // with joined.
    std::atomic<int32_t> status_{2};
    // Starts as private, 1 in the numbering ZMChannels uses, until an entry, a create reply or the
    // document sets it.
    std::atomic<int32_t> type_{1};
    std::atomic<int32_t> state_{0};
    std::atomic<int32_t> notificationLevel_{0};
    std::atomic<int32_t> synchronizationStatus_{0};
    // The same -1 that ZMChannels reads from an item without an index, so such an item causes no
    // update for a conversation that never had one.
    std::atomic<int64_t> lastConsumedMessageIndex_{-1};

    std::recursive_mutex documentMutex_;

    std::mutex channelsMutex_;
    std::weak_ptr<ZMChannelsInternal> channels_;

    std::mutex handlersMutex_;
    std::list<ChannelHandler> handlers_;
    std::mutex resultHandlersMutex_;
    std::list<ZMResultCallback> resultHandlers_;

    std::atomic<bool> addedNotificationPending_{false};
    std::atomic<bool> deletedNotified_{false};
};

}  // namespace qrx
