#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/ZMJson.h"
#include "foundation/ZMStateMachine.h"
#include "foundation/ZUri.h"
#include "messaging/data/IZMDataListObserver.h"
#include "messaging/data/IZMessages.h"
#include "messaging/data/updateKinds.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMObjectsFactory;
class ZMChannelInternal;
class ZMClientInternal;
class ZMConsumptionHorizon;
class ZMDataList;
class ZMHTTPRequesterInternal;
class ZMResultsExecutor;
class ZMessageInternal;
class ZMessagesState;
class ZMessagesStateShutdown;

namespace message_updates {
constexpr ZMMessageUpdate kBody = 0;
constexpr ZMMessageUpdate kAttributes = 1;
constexpr ZMMessageUpdate kAggregatedDelivery = 2;
constexpr ZMMessageUpdate kSubject = 3;
}  // namespace message_updates

// The messages of one conversation over its synchronised message list: a
// cache of message objects by index, filled from list items and kept up to
// date by their changed keys, pages read through the list, messages sent and
// deleted with commands, and the read position reported through the
// conversation's consumption horizon. Every answer is posted through the
// results executor. Always held in a shared pointer.
class ZMessages : public IZMessages, public IZMDataListObserver, public std::enable_shared_from_this<ZMessages> {
public:
    using Factory = std::shared_ptr<IZMObjectsFactory>;

    static constexpr int32_t kSuccessCode = 200;
    static constexpr int32_t kMissingCode = 102;
    static constexpr int32_t kListNotFoundCode = 54300;

    ZMessages(Factory factory, std::weak_ptr<ZMClientInternal> client, std::weak_ptr<ZMChannelInternal> channel,
              ZUri messagesUrl, std::shared_ptr<ZMHTTPRequesterInternal> requester,
              std::shared_ptr<ZMConsumptionHorizon> horizon, std::shared_ptr<ZMResultsExecutor> results,
              const std::string& logId);
    ~ZMessages() override;

    ZMessages(const ZMessages&) = delete;
    ZMessages& operator=(const ZMessages&) = delete;

    std::shared_ptr<IZMessage> getMessageByIndex(int64_t index) override;
    std::shared_ptr<IZMChannel> getChannel() override;
    std::list<std::shared_ptr<IZMessage>> getMessageList() override;
    void setLastConsumedMessageIndex(int64_t index, ConsumptionCallback callback) override;
    bool getLastConsumedMessageIndex(int64_t& index) override;
    void setNoMessagesConsumed(ConsumptionCallback callback) override;
    void getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count) override;
    void getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count) override;
    void getLastMessages(MessagesCallback callback, uint32_t count) override;
    void sendMessage(const IZMessageOptions& options, MessageCallback callback) override;
    void removeMessage(std::shared_ptr<IZMessage> message, ZMResultCallback callback) override;

    void setListName(const std::string& name) override;
    void initialize() override;
    void deinitialize() override;
    void shutdown(const ZErrorInfo& error) override;
    int32_t getCollectionState() const override;
    ZMStateChangedSignal& stateChanged() override { return stateChanged_; }

    void onObjectBound(const ListPtr& list) override;
    void onError(const ListPtr& list, const ZErrorInfo& error) override;
    void onQueryDone(const ListPtr& list, const std::vector<int64_t>& indexes, int requestId) override;
    void onQueryError(const ListPtr& list, const ZErrorInfo& error, int requestId) override;
    void onItemAdded(const ListPtr& list, int64_t index) override;
    void onItemRemoved(const ListPtr& list, int64_t index) override;
    void onItemKeyChanged(const ListPtr& list, int64_t index, const std::string& path) override;
    void onSubscriptionStateChanged() override;

private:
    friend class ZMessagesState;
    friend class ZMessagesStateNotInitialized;
    friend class ZMessagesStateInitializing;
    friend class ZMessagesStateShutdown;

    enum class Query { Before, After, Last };

    template <typename Call>
    void withState(Call call);
    const std::string& logId() const;

    // Called by the states, under the state lock.
    void resubscribe(const std::string& listName);
    void unsubscribe();
    void ctxShutdown(const ZErrorInfo& error);
    // Answers every send still waiting for its item with the error.
    void abandonWaitingSends(const ZErrorInfo& error);
    void ctxQuery(Query query, MessagesCallback callback, int64_t index, uint32_t count);
    void handleQueryDone(const std::vector<int64_t>& indexes, int requestId);
    void ctxSendMessage(const IZMessageOptions& options, MessageCallback callback);
    void ctxRemoveMessage(const std::shared_ptr<IZMessage>& message, ZMResultCallback callback);
    void setStateLocked(int32_t state);
    // State 5 once the list is bound and subscribed, unless shut down.
    void enterInitializedWhenReady();

    void handleSendMessageResult(const ZErrorInfo& record, int64_t index, bool hasIndex,
                                 const MessageCallback& callback);
    void registerQuery(int requestId, MessagesCallback callback);
    MessagesCallback takeQuery(int requestId);
    std::shared_ptr<ZMessageInternal> getOrCreateMessage(int64_t index);
    // The message a send's reply names: cached, removed while the send was in
    // flight, or new. Ends the send's time in flight.
    std::shared_ptr<ZMessageInternal> takeSentMessage(int64_t index);
    void endSendInFlight();
    // The caller holds the cache mutex.
    void endSendInFlightLocked();
    std::shared_ptr<ZMessageInternal> findMessage(int64_t index);
    std::shared_ptr<ZMessageInternal> parseMessageItem(int64_t index, const ZMJson& item);

    void notifyMessageAdded(const std::shared_ptr<ZMessageInternal>& message);
    void notifyMessageUpdated(const std::shared_ptr<ZMessageInternal>& message, ZMMessageUpdate update);
    void notifyMessageDeleted(const std::shared_ptr<ZMessageInternal>& message);

    ZMStateChangedSignal stateChanged_;
    const std::shared_ptr<ZMStateMachine<ZMessagesState>> machine_;
    const std::shared_ptr<ZMessagesStateShutdown> shutdownState_;
    // Under the state lock: the list's error that made the collection skip it.
    ZErrorInfo listError_;
    std::mutex cacheMutex_;
    std::map<int64_t, std::shared_ptr<ZMessageInternal>> cache_;
    // Under the cache mutex. Messages removed while a send is in flight, whose
    // reply may name one of them after its item came and went; forgotten when
    // no send is in flight.
    std::map<int64_t, std::shared_ptr<ZMessageInternal>> removedInFlight_;
    uint32_t sendsInFlight_ = 0;
    std::mutex queriesMutex_;
    std::unordered_map<int, MessagesCallback> queries_;
    const Factory factory_;
    const std::weak_ptr<ZMClientInternal> client_;
    const std::weak_ptr<ZMChannelInternal> channel_;
    // Under the state lock; the list callbacks use the list they are given.
    std::shared_ptr<ZMDataList> list_;
    std::atomic<bool> listBound_{false};
    std::atomic<bool> subscribed_{false};
    std::mutex listNameMutex_;
    std::string listName_;
    const ZUri messagesUrl_;
    const std::shared_ptr<ZMHTTPRequesterInternal> requester_;
    std::mutex horizonMutex_;
    std::shared_ptr<ZMConsumptionHorizon> horizon_;
    const std::shared_ptr<ZMResultsExecutor> results_;
};

}  // namespace qrx
