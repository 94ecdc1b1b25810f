/*
 * Keeps a conversation's messages in a cache by index and in step with a synced data list: items
 * added, changed or removed there create, update or drop messages, and the client is told.
 * Queries, sends and removals go through withState() to the current state, and the ctx methods do
 * the actual work. The collection becomes initialized once the list is both bound and subscribed,
 * in either order. Queries and sends leave a callback waiting, which a reply, a list error or a
 * shutdown answers. The state lock is taken before the small mutexes, and results are posted with
 * those mutexes free.
 */
#include "messaging/messages/ZMessages.h"

#include <utility>

#include "commands/MessageInfo.h"
#include "commands/SendMessageCommand.h"
#include "commands/commandReplies.h"
#include "foundation/stateNames.h"
#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/IZMessageOptions.h"
#include "messaging/data/ZMChannelInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMessageInternal.h"
#include "messaging/messages/DeleteMessageCommand.h"
#include "messaging/messages/ZMessagesState.h"
#include "messaging/messages/messageItem.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

constexpr char kMachineName[] = "messages";

}  // namespace

// The data list is not created here but in the first resubscribe(): it needs weak_from_this(),
// which is empty until a shared pointer owns the collection.
ZMessages::ZMessages(Factory factory, std::weak_ptr<ZMClientInternal> client, std::weak_ptr<ZMChannelInternal> channel,
                     ZUri messagesUrl, std::shared_ptr<ZMHTTPRequesterInternal> requester,
                     std::shared_ptr<ZMConsumptionHorizon> horizon, std::shared_ptr<ZMResultsExecutor> results,
                     const std::string& logId)
    : machine_(std::make_shared<ZMStateMachine<ZMessagesState>>(kMachineName, logId)),
      shutdownState_(std::make_shared<ZMessagesStateShutdown>(this)),
      factory_(std::move(factory)),
      client_(std::move(client)),
      channel_(std::move(channel)),
      messagesUrl_(std::move(messagesUrl)),
      requester_(std::move(requester)),
      horizon_(std::move(horizon)),
      results_(std::move(results)) {
    if (auto alive = client_.lock()) {
        if (horizon_) horizon_->setInterval(alive->getConsumptionReportInterval().count());
    }
    machine_->addState(StateNotInitialized, std::make_shared<ZMessagesStateNotInitialized>(this));
    machine_->addState(StateInitializing, std::make_shared<ZMessagesStateInitializing>(this));
    machine_->addState(StateMessagesInitialized, std::make_shared<ZMessagesStateInitialized>(this));
    machine_->addState(StateMessagesSkip, std::make_shared<ZMessagesStateSkip>(this));
    // Also kept as a member, so that ctxShutdown() can hand it the error before the state is
    // entered.
    machine_->addState(StateShutdown, shutdownState_);
    // Connected before the first setState(), so that step goes through the same relay as later
    // ones.
    machine_->stateChanged().connect([this](int32_t from, int32_t to) { stateChanged_(from, to); });
    machine_->setState(StateNotInitialized);
}

ZMessages::~ZMessages() = default;

const std::string& ZMessages::logId() const { return machine_->id(); }

// Runs the call on the current state with the state lock held, so no other thread can change the
// state meanwhile. The call ends before this returns, which is why the callers' lambdas may
// capture by reference. If the machine has no state, the call is left out.
template <typename Call>
void ZMessages::withState(Call call) {
    auto locked = machine_->lockCurrentState();
    if (locked) call(*locked.state);
}

// For callers that hold the state lock already, inside withState() or a state's method.
void ZMessages::setStateLocked(int32_t state) { machine_->setState(state); }

// A snapshot: the state may change right after. Where that matters, as in
// enterInitializedWhenReady(), it is checked again inside withState().
int32_t ZMessages::getCollectionState() const { return machine_->currentState(); }

// The interface.

std::shared_ptr<IZMessage> ZMessages::getMessageByIndex(int64_t index) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] getMessageByIndex, index " << index;
    // Looks in the cache alone and requests nothing, so an index not loaded yet gives null.
    return findMessage(index);
}

std::shared_ptr<IZMChannel> ZMessages::getChannel() { return channel_.lock(); }

std::list<std::shared_ptr<IZMessage>> ZMessages::getMessageList() {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] get message list";
    std::list<std::shared_ptr<IZMessage>> messages;
    // The copy may hold a message that a send reply created and whose item has not come yet; its
    // sid is still empty.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    for (const auto& [index, message] : cache_) messages.push_back(message);
    return messages;
}

void ZMessages::setLastConsumedMessageIndex(int64_t index, ConsumptionCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] setLastConsumedMessageIndex, index " << index;
    // Copied under the mutex and used outside it: ctxShutdown() may reset horizon_ meanwhile, and
    // the copy keeps the object alive for this call.
    std::shared_ptr<ZMConsumptionHorizon> horizon;
    {
        std::lock_guard<std::mutex> lock(horizonMutex_);
        horizon = horizon_;
    }
    if (horizon) horizon->add(index, std::move(callback));
}

bool ZMessages::getLastConsumedMessageIndex(int64_t& index) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] getLastConsumedMessageIndex";
    const std::shared_ptr<ZMChannelInternal> channel = channel_.lock();
    if (!channel) return false;
    const int64_t consumed = channel->getLastConsumedMessageIndex();
    // -1 means that nothing was consumed, the same value setNoMessagesConsumed() passes on. It is
    // reported as false, with index untouched.
    if (consumed == -1) return false;
    index = consumed;
    return true;
}

void ZMessages::setNoMessagesConsumed(ConsumptionCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] setNoMessagesConsumed";
    // Through the interface, as any caller would.
    static_cast<IZMessages*>(this)->setLastConsumedMessageIndex(-1, std::move(callback));
}

void ZMessages::getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] getMessagesBefore, before " << index
                           << " page size " << count;
    withState([&](ZMessagesState& state) { state.getMessagesBefore(callback, index, count); });
}

void ZMessages::getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] getMessagesAfter, after " << index << " count "
                           << count;
    withState([&](ZMessagesState& state) { state.getMessagesAfter(callback, index, count); });
}

void ZMessages::getLastMessages(MessagesCallback callback, uint32_t count) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] getLastMessages, count " << count;
    withState([&](ZMessagesState& state) { state.getLastMessages(callback, count); });
}

void ZMessages::sendMessage(const IZMessageOptions& options, MessageCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] send";
    withState([&](ZMessagesState& state) { state.sendMessage(options, callback); });
}

void ZMessages::removeMessage(std::shared_ptr<IZMessage> message, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: [api] remove";
    withState([&](ZMessagesState& state) { state.removeMessage(message, callback); });
}

// The conversation's operations.

void ZMessages::setListName(const std::string& name) {
    // The name is read when initialize() runs, so it must be set before. A list that exists
    // already is not renamed, since resubscribe() then ignores its argument.
    std::lock_guard<std::mutex> lock(listNameMutex_);
    listName_ = name;
}

void ZMessages::initialize() {
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    // No new subscription is started once the client is gone or going down.
    if (!client || client->isShuttingDown()) return;
    vrtLog(LogLevel::Debug) << CommandTag{logId()} << "messages: got initialize";
    withState([&](ZMessagesState& state) {
        // The locks nest state first, then the name. Code that holds listNameMutex_ must not ask
        // for the state lock, or the two orders could deadlock.
        std::lock_guard<std::mutex> lock(listNameMutex_);
        state.initialize(listName_);
    });
}

void ZMessages::deinitialize() {
    withState([](ZMessagesState& state) { state.deinitialize(); });
}

void ZMessages::shutdown(const ZErrorInfo& error) {
    withState([&](ZMessagesState& state) { state.shutdown(error); });
}

// What the states do.

void ZMessages::resubscribe(const std::string& listName) {
    if (list_) {
        vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: resubscribing to data updates";
        list_->resubscribe();
        // The flags may still be set from before. Then the collection becomes initialized at once
        // instead of waiting for onObjectBound() or onSubscriptionStateChanged().
        if (listBound_.load() && subscribed_.load()) setStateLocked(StateMessagesInitialized);
        return;
    }
    list_ = factory_->createDataList(listName, results_->executor(), weak_from_this());
}

// Keeps the list itself, so a later resubscribe() can take it up again.
void ZMessages::unsubscribe() {
    if (!list_) return;
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: unsubscribing from data updates";
    list_->unsubscribe();
}

// Closes the collection in a fixed order: the error, the state, the list, then the callbacks still
// waiting. Once the state is StateShutdown, list callbacks that start from then on return before
// touching messages or queries.
void ZMessages::ctxShutdown(const ZErrorInfo& error) {
    std::shared_ptr<ZMConsumptionHorizon> horizon;
    {
        std::lock_guard<std::mutex> lock(horizonMutex_);
        horizon = horizon_;
    }
    if (horizon) horizon->deinitialize();
    // Set before the state is entered, because handleSendMessageResult() reads this error as soon
    // as it sees StateShutdown.
    shutdownState_->setError(error);
    setStateLocked(StateShutdown);
    {
        std::lock_guard<std::mutex> lock(horizonMutex_);
        horizon_.reset();
    }
    if (list_) {
        // Removed as an observer before the pointer is released, in case another owner keeps the
        // list alive.
        list_->removeObserver(weak_from_this());
        list_.reset();
    }
    // A query whose answer can no longer arrive hears the shutdown instead.
    std::unordered_map<int, MessagesCallback> pending;
    {
        std::lock_guard<std::mutex> lock(queriesMutex_);
        pending.swap(queries_);
    }
    // Taken out of the map above, these queries are no longer found by takeQuery(), so a late
    // answer cannot call them a second time.
    for (const auto& [id, callback] : pending) results_->postErrorResult(callback, error, {});
    // So does a send waiting for its item, which the released list will not bring.
    abandonWaitingSends(error);
}

// The cache is copied first because abandonWaitingHandlers() takes each message's state lock,
// which must not be waited for with cacheMutex_ held. Messages already initialized have no waiting
// handlers and are not affected.
void ZMessages::abandonWaitingSends(const ZErrorInfo& error) {
    std::vector<std::shared_ptr<ZMessageInternal>> cached;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        cached.reserve(cache_.size());
        for (const auto& [index, message] : cache_) cached.push_back(message);
    }
    for (const auto& message : cached) message->abandonWaitingHandlers(error);
}

// Turns a query into a request on the list. The callback waits in queries_ under the request id
// until handleQueryDone(), onQueryError() or ctxShutdown() takes it.
void ZMessages::ctxQuery(Query query, MessagesCallback callback, int64_t index, uint32_t count) {
    if (!list_) {
        // Nothing to read from before the first initialize.
        results_->postResultCode(callback, kMissingCode, {});
        return;
    }
    const int id = list_->nextRequestId();
    // Registered before the request goes out, or a quick answer would find no callback under its
    // id.
    registerQuery(id, std::move(callback));
    switch (query) {
        case Query::Before: list_->queryBefore(index, count, id); break;
        case Query::After: list_->queryAfter(index, count, id); break;
        case Query::Last: list_->queryLast(count, id); break;
    }
}

// Turns the indexes of an answered query into messages, parsing those not filled yet. With indexes
// 4, 5 and 6 and no item for 5, the caller gets messages 4 and 6 in that order, still with
// kSuccessCode. No indexes at all is also a success, with an empty list.
void ZMessages::handleQueryDone(const std::vector<int64_t>& indexes, int requestId) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: query done, results count "
                           << static_cast<uint64_t>(indexes.size());
    std::list<std::shared_ptr<IZMessage>> messages;
    if (!indexes.empty()) {
        vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: range " << indexes.front() << ":"
                               << indexes.back();
        for (int64_t index : indexes) {
            const std::shared_ptr<ZMJson> item = list_ ? list_->getItem(index) : nullptr;
            if (!item) continue;
            if (auto message = parseMessageItem(index, *item)) messages.push_back(std::move(message));
        }
    }
    results_->postResultCode(takeQuery(requestId), kSuccessCode, messages);
}

void ZMessages::registerQuery(int requestId, MessagesCallback callback) {
    std::lock_guard<std::mutex> lock(queriesMutex_);
    queries_.emplace(requestId, std::move(callback));
}

// Finding and erasing are one step under the mutex, so an id gives its callback once. An unknown
// id, such as one that a shutdown has taken, gives an empty callback.
ZMessages::MessagesCallback ZMessages::takeQuery(int requestId) {
    std::lock_guard<std::mutex> lock(queriesMutex_);
    auto found = queries_.find(requestId);
    if (found == queries_.end()) return nullptr;
    MessagesCallback callback = std::move(found->second);
    queries_.erase(found);
    return callback;
}

void ZMessages::ctxSendMessage(const IZMessageOptions& options, MessageCallback callback) {
    const std::string attributes = options.getAttributes();
    const std::list<std::string> sids = options.getMediaSids();
    // Empty attributes, like an empty list of media sids below, are passed to the command as
    // absent rather than as an empty value.
    const optional<std::string> sentAttributes = attributes.empty() ? optional<std::string>() : attributes;
    const optional<std::vector<std::string>> mediaSids =
        sids.empty() ? optional<std::vector<std::string>>() : std::vector<std::string>(sids.begin(), sids.end());

    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    SendMessageCommand<MessageInfo> command(client->getExecutor(), messagesUrl_, client->getCommandTimeout(),
                                            options.getBody(), options.getSubject(), sentAttributes, mediaSids,
                                            options.getContentSid(), options.getContentVariables());
    std::weak_ptr<IZNHttpTransport> transport = client->getTransport().lock();
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // Counted before the request goes out. The item may be added and removed again before the
        // reply is handled, and onItemRemoved() keeps it for the reply only while the count is
        // above zero.
        ++sendsInFlight_;
    }
    // Handed to the executor: answering may take the message's state lock,
    // which must never wait inside a future's completion. The collection is
    // kept until the reply (the command's timeout bounds the wait): a
    // conversation left meanwhile drops it, and its caller would never hear.
    (void)command.execute(std::move(transport))
        .handoff(client->getExecutor(),
                 [self = shared_from_this(), callback = std::move(callback)](const auto& outcome) {
                     // Without an outcome there is no index to look up, yet the count must fall,
                     // or removedInFlight_ would not be cleared again.
                     if (!outcome) {
                         self->endSendInFlight();
                         return;
                     }
                     const auto& result = outcome.value();
                     // The 0 is only a filler for a reply without a value; the flag after it tells
                     // whether the index counts.
                     self->handleSendMessageResult(result, result.value ? result.value->index : 0,
                                                   static_cast<bool>(result.value), callback);
                 });
}

// Gives the caller the message once its item is parsed. The count of sends goes down once per
// branch: through endSendInFlight() on a failed reply, a reply without an index or a shutdown, and
// inside takeSentMessage() otherwise.
void ZMessages::handleSendMessageResult(const ZErrorInfo& record, int64_t index, bool hasIndex,
                                        const MessageCallback& callback) {
    if (!record.isSuccessful() || !hasIndex) {
        endSendInFlight();
        if (!record.isSuccessful()) results_->postErrorResult(callback, record, nullptr);
        return;
    }
    // Under the state lock: a shutdown either finds the handler waiting or
    // has happened, and then the send hears its record.
    withState([&](ZMessagesState&) {
        if (machine_->currentState() == StateShutdown) {
            endSendInFlight();
            results_->postErrorResult(callback, shutdownState_->error(), std::shared_ptr<IZMessage>());
            return;
        }
        // Reply and item may come in either order. If item 7 came first, its message is
        // initialized and answers at once. If the reply came first, an empty message 7 is cached
        // here and the handler waits until parseMessageItem() fills it.
        const std::shared_ptr<ZMessageInternal> message = takeSentMessage(index);
        if (!message) return;
        message->executeWhenInitialized(callback);
        // Skipped, the list brings no item: unless parsed already, the send hears why.
        if (machine_->currentState() == StateMessagesSkip) message->abandonWaitingHandlers(listError_);
    });
}

void ZMessages::endSendInFlight() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    endSendInFlightLocked();
}

// The caller holds cacheMutex_. With two sends out, the first reply takes the count from 2 to 1
// and the kept messages stay, as the second send may need one; the next takes it to 0 and clears
// them.
void ZMessages::endSendInFlightLocked() {
    if (sendsInFlight_ > 0) --sendsInFlight_;
    if (sendsInFlight_ == 0) removedInFlight_.clear();
}

// Asks for the deletion by sid and leaves the cache alone; the message leaves it when
// onItemRemoved() is called. A null message, or one whose item has not come, has no sid and is
// answered with kMissingCode without a request.
void ZMessages::ctxRemoveMessage(const std::shared_ptr<IZMessage>& message, ZMResultCallback callback) {
    const std::string sid = message ? message->getSid() : std::string();
    if (sid.empty()) {
        // The body's size only: a message's text does not belong in the log.
        vrtLog(LogLevel::Warning) << CommandTag{logId()} << "messages: message has empty sid, can't remove. "
                                  << "body of " << static_cast<uint64_t>(message ? message->getBody().size() : 0)
                                  << " bytes";
        results_->postResultCode(callback, kMissingCode);
        return;
    }
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    DeleteMessageCommand command(client->getExecutor(), messagesUrl_, client->getCommandTimeout(), sid);
    std::weak_ptr<IZNHttpTransport> transport = client->getTransport().lock();
    // Answered also once the collection is gone: the reply needs nothing of it.
    (void)command.execute(std::move(transport))
        .handoff(client->getExecutor(), [results = results_, callback = std::move(callback)](const auto& outcome) {
            if (outcome) results->postErrorResult(callback, outcome.value());
        });
}

// Called after either flag is set. The event that comes first finds the other flag false and
// returns; the second finds both true and moves the collection on.
void ZMessages::enterInitializedWhenReady() {
    if (!listBound_.load() || !subscribed_.load()) return;
    withState([this](ZMessagesState&) {
        // Checked again under the lock: a shutdown may have come in between.
        if (machine_->currentState() != StateShutdown) setStateLocked(StateMessagesInitialized);
    });
}

// The cache.

std::shared_ptr<ZMessageInternal> ZMessages::getOrCreateMessage(int64_t index) {
    // Lookup and creation share one lock, so two threads asking for the same new index get the
    // same message. Otherwise a send's handler could wait in one object while the item is parsed
    // into another.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    auto found = cache_.find(index);
    if (found != cache_.end()) return found->second;
    std::shared_ptr<ZMessageInternal> message =
        factory_->createMessage(client_, requester_, results_, messagesUrl_, index);
    if (!message) return nullptr;
    // Stored before the message enters the cache, so nobody finds it there without its link to the
    // conversation.
    message->storeChannel(channel_.lock());
    cache_.emplace(index, message);
    return message;
}

// The kept message is copied before the count goes down, since reaching zero clears the map.
// getOrCreateMessage() is called after the block because it locks cacheMutex_ itself, and a
// std::mutex cannot be locked twice by one thread.
std::shared_ptr<ZMessageInternal> ZMessages::takeSentMessage(int64_t index) {
    std::shared_ptr<ZMessageInternal> removed;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        auto found = removedInFlight_.find(index);
        // Parsed already: it answers at once. Never cached again, nor reported.
        if (found != removedInFlight_.end()) removed = found->second;
        endSendInFlightLocked();
    }
    return removed ? removed : getOrCreateMessage(index);
}

std::shared_ptr<ZMessageInternal> ZMessages::findMessage(int64_t index) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    auto found = cache_.find(index);
    return found == cache_.end() ? nullptr : found->second;
}

// Shared by queries and added items, whichever meets an item first. An empty sid marks a message
// that exists but is not filled, such as one cached for a send reply.
std::shared_ptr<ZMessageInternal> ZMessages::parseMessageItem(int64_t index, const ZMJson& item) {
    std::shared_ptr<ZMessageInternal> message = getOrCreateMessage(index);
    // Parsed once; later changes arrive as changed keys.
    if (!message || !message->getSid().empty()) return message;
    storeMessageItem(*message, item);
    // Comes after the fields are stored, since it releases the handlers that waited for them.
    message->initialize();
    return message;
}

// The list's callbacks.

void ZMessages::onObjectBound(const ListPtr& list) {
    vrtLog(LogLevel::Debug) << CommandTag{logId()} << "messages: object bound " << (list ? list->getSid() : "");
    listBound_.store(true);
    if (getCollectionState() != StateShutdown) enterInitializedWhenReady();
}

void ZMessages::onSubscriptionStateChanged() {
    subscribed_.store(true);
    if (getCollectionState() != StateShutdown) enterInitializedWhenReady();
}

// A missing list only adds a log entry; the error then goes on to the state like other errors.
void ZMessages::onError(const ListPtr& /*list*/, const ZErrorInfo& error) {
    vrtLog(LogLevel::Warning) << CommandTag{logId()} << "messages: error " << error.code << " " << error.message;
    if (error.code == kListNotFoundCode) {
        const std::shared_ptr<ZMChannelInternal> channel = channel_.lock();
        vrtLog(LogLevel::Warning) << CommandTag{logId()}
                                  << "messages: Probably channel state is inconsistent in the cloud: "
                                  << "messages sync list not found { channelSid: "
                                  << (channel ? channel->getSid() : std::string("unknown")) << " }";
    }
    if (getCollectionState() == StateShutdown) return;
    // Only a move to StateMessagesSkip ends the waiting sends; in other states they go on waiting
    // for their items. The error is also kept for sends whose reply comes later, which read it in
    // handleSendMessageResult() under this same lock.
    withState([&](ZMessagesState& state) {
        state.onListError();
        if (machine_->currentState() != StateMessagesSkip) return;
        // A skipped list brings no item: a send waiting for one would never hear.
        listError_ = error;
        abandonWaitingSends(error);
    });
}

void ZMessages::onQueryDone(const ListPtr& /*list*/, const std::vector<int64_t>& indexes, int requestId) {
    if (getCollectionState() == StateShutdown) return;
    withState([&](ZMessagesState& state) { state.queryDone(indexes, requestId); });
}

// Asks nothing of the state: the callback is taken under queriesMutex_ and gets the list's error
// code with no messages.
void ZMessages::onQueryError(const ListPtr& /*list*/, const ZErrorInfo& error, int requestId) {
    if (getCollectionState() == StateShutdown) return;
    results_->postResultCode(takeQuery(requestId), error.code, {});
}

// The message is reported as added even if a query or a send reply cached it earlier. The item is
// read from the list passed in, not from list_, as the state lock is not held here.
void ZMessages::onItemAdded(const ListPtr& list, int64_t index) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: item added " << index;
    if (getCollectionState() == StateShutdown || !list) return;
    const std::shared_ptr<ZMJson> item = list->getItem(index);
    if (!item) return;
    if (auto message = parseMessageItem(index, *item)) notifyMessageAdded(message);
}

// An index that is not in the cache is not reported as deleted.
void ZMessages::onItemRemoved(const ListPtr& /*list*/, int64_t index) {
    vrtLog(LogLevel::Info) << CommandTag{logId()} << "messages: item removed " << index;
    if (getCollectionState() == StateShutdown) return;
    std::shared_ptr<ZMessageInternal> removed;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        auto found = cache_.find(index);
        if (found == cache_.end()) return;
        removed = std::move(found->second);
        cache_.erase(found);
        // Kept for a send whose reply is still to come. Say item 7 is added and removed before
        // that reply: without this entry, takeSentMessage() would create an empty message 7 whose
        // handler waits for an item already gone.
        if (sendsInFlight_ > 0) removedInFlight_.emplace(index, removed);
    }
    // The cache is up to date and its mutex free by now, so a client that looks the index up
    // during this call gets null rather than a deadlock.
    notifyMessageDeleted(removed);
}

// A change to a message that is not cached is ignored; a later query parses the item as it is
// then.
void ZMessages::onItemKeyChanged(const ListPtr& list, int64_t index, const std::string& path) {
    vrtLog(LogLevel::Debug) << CommandTag{logId()} << "messages: item key added " << " " << path << " " << index;
    if (getCollectionState() == StateShutdown || !list) return;
    const std::shared_ptr<ZMJson> item = list->getItem(index);
    const std::shared_ptr<ZMessageInternal> message = findMessage(index);
    if (!item || !message) return;
    // An update without a value means there is nothing to report to the client.
    if (const optional<ZMMessageUpdate> update = applyMessageKeyChange(*message, *item, path, logId())) {
        notifyMessageUpdated(message, *update);
    }
}

// Client events.

void ZMessages::notifyMessageAdded(const std::shared_ptr<ZMessageInternal>& message) {
    // The client is held weakly, so an event that comes after it is gone is dropped, here and in
    // the two methods below.
    if (auto client = client_.lock()) client->onMessageAdded(message);
}

void ZMessages::notifyMessageUpdated(const std::shared_ptr<ZMessageInternal>& message, ZMMessageUpdate update) {
    if (auto client = client_.lock()) client->onMessageUpdated(message, update);
}

void ZMessages::notifyMessageDeleted(const std::shared_ptr<ZMessageInternal>& message) {
    if (auto client = client_.lock()) client->onMessageDeleted(message);
}

}  // namespace qrx
