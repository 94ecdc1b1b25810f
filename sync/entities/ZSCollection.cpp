/*
 * Runs the client side of one shared collection, a list or a map, as a queue of operations. A
 * caller's method wraps a promise in an operation and queues it; processAction turns the operation
 * into an activity, whose result comes back with the action's id to one of the on... methods. That
 * method updates the cache, finishes the action, and then tells the observers and resolves the
 * promise. Remote events change the same cache. announceMutex_ keeps a cache change and its
 * announcement together, while mutex_ guards the plain fields and must not be held when observers
 * or mutators run.
 */
#include "sync/entities/ZSCollection.h"

#include <exception>
#include <list>
#include <utility>

#include "foundation/SyncExecutor.h"
#include "foundation/jsonInput.h"
#include "sync/activities/ZSCollectionContextFetchActivity.h"
#include "sync/activities/ZSCollectionContextUpdateActivity.h"
#include "sync/activities/ZSCollectionCreateActivity.h"
#include "sync/activities/ZSCollectionInsertActivity.h"
#include "sync/activities/ZSCollectionItemMutateActivity.h"
#include "sync/activities/ZSCollectionItemQueryActivity.h"
#include "sync/activities/ZSCollectionItemRemoveActivity.h"
#include "sync/activities/ZSCollectionItemUpdateActivity.h"
#include "sync/activities/ZSCollectionItemUpdateMetadataActivity.h"
#include "sync/activities/ZSCollectionMetadataUpdateActivity.h"
#include "sync/activities/ZSCollectionOpenActivity.h"
#include "sync/activities/ZSCollectionRemoveActivity.h"
#include "sync/activities/ZSItemQueryResult.h"
#include "sync/activities/activityRules.h"
#include "sync/activities/getJsonTimestamp.h"
#include "sync/entities/ZSIterator.h"
#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "sync/entities/ZSPaginator.h"
#include "sync/entities/makeEntityActivity.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

// Used for log lines, where it tells an absent name or purpose from one that is present but empty.
const char kNullopt[] = "[nullopt]";

std::string orNullopt(const optional<std::string>& text) { return text ? *text : kNullopt; }

}  // namespace

// Makes no request by itself: create or open has to queue the first action, and the links that
// most other operations need are filled in by onCollectionOpened.
template <typename Entity, typename Traits>
ZSCollection<Entity, Traits>::ZSCollection(std::weak_ptr<AbstractExecutor> executor,
                                           std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
                                           std::shared_ptr<IZSActivityExecutor> activityExecutor,
                                           std::weak_ptr<IZSSubscriptions> subscriptions,
                                           std::weak_ptr<Observer> observer)
    : Provider(std::move(executor), std::move(lifetimeObserver), std::move(subscriptions)),
      ZSListenable<Observer>(observer),
      ZLLoggable(logmodule::kTessel, Traits::kComponent),
      activityExecutor_(std::move(activityExecutor)) {
    log(LogLevel::Info) << "constructed";
}

template <typename Entity, typename Traits>
ZSCollection<Entity, Traits>::~ZSCollection() {
    log(LogLevel::Info) << "destructed";
}

// The first action.

template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::OpenResult> ZSCollection<Entity, Traits>::create(
    const std::string& uniqueName, const std::string& purpose, const nlohmann::json& context, int ttl,
    optional<std::chrono::milliseconds> timeout) {
    // Name and purpose do not travel in the operation's arguments. They go into the fields, and
    // processAction copies them from there when the create action starts. An empty one leaves its
    // field as it was, so the request then carries no value instead of an empty text.
    log(LogLevel::Info) << "Create: unique name: '" << uniqueName << "', purpose: " << purpose << ", ttl: " << ttl;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!uniqueName.empty()) this->uniqueName_ = uniqueName;
        if (!purpose.empty()) this->purpose_ = purpose;
    }
    this->setActionTimeout(timeout);
    Promise<std::shared_ptr<Interface>> caller(executors::Sync::instance());
    // The future has to be taken here, because the promise is moved into the operation below and
    // can no longer be asked for it.
    future<OpenResult> result = caller.getFuture();
    optional<nlohmann::json> initial;
    // A null context becomes an absent argument. An empty object is not null, so it is passed on
    // as the initial context.
    if (!context.is_null()) initial = context;
    // The ttl travels as the operation's metadata. The final true is the action's reportErrors
    // flag: a failed create is told to the observers by onErrorOccurred, in addition to failing
    // the caller's promise.
    addAction(makeAction(typename Traits::Create(std::move(caller), std::make_shared<typename Traits::Metadata>(ttl),
                                                 std::move(initial)),
                         true));
    return result;
}

// Open has no metadata, hence the null pointer. The flag is inverted on its way into the action:
// with noErrorReport set, a failure reaches the returned future but not the observers. An empty id
// is queued like any other, but processAction starts no activity for it.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::OpenResult> ZSCollection<Entity, Traits>::open(
    const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy strategy,
    optional<std::chrono::milliseconds> timeout) {
    this->setActionTimeout(timeout);
    Promise<std::shared_ptr<Interface>> caller(executors::Sync::instance());
    future<OpenResult> result = caller.getFuture();
    addAction(makeAction(typename Traits::Open(std::move(caller), nullptr, id, strategy), !noErrorReport));
    return result;
}

// The caller's operations.

template <typename Entity, typename Traits>
const std::string& ZSCollection<Entity, Traits>::getSid() const {
    return this->sid_;
}

// Returns a copy made under the lock, since onCollectionOpened may replace the name at any time.
// The caller cannot tell an absent name from an empty one: both give an empty string.
template <typename Entity, typename Traits>
std::string ZSCollection<Entity, Traits>::getUniqueName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return this->uniqueName_.value_or(std::string());
}

template <typename Entity, typename Traits>
std::string ZSCollection<Entity, Traits>::getPurpose() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return this->purpose_.value_or(std::string());
}

template <typename Entity, typename Traits>
optional<int64_t> ZSCollection<Entity, Traits>::getDateExpires() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return this->dateExpires_;
}

// Once the opening result has set this date, the later results and events go through
// raiseDateUpdated, so from then on it moves forward and not back, even when they arrive out of
// order.
template <typename Entity, typename Traits>
optional<int64_t> ZSCollection<Entity, Traits>::getDateUpdated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return this->dateUpdated_;
}

// The superseding rule keeps repeated changes from piling up: when setTtl(60) is still queued and
// setTtl(120) is called, the second replaces the first in the queue. The ttl sits in the metadata,
// so the operation has no arguments of its own.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::VoidResult> ZSCollection<Entity, Traits>::setTtl(int ttl) {
    VoidPromise caller(executors::Sync::instance());
    future<VoidResult> result = caller.getFuture();
    addAction(
        makeAction(typename Traits::UpdateMetadata(std::move(caller), std::make_shared<typename Traits::Metadata>(ttl)),
                   true),
        typename Traits::SetTtlSupersedes());
    return result;
}

// Answers from the cache when it can and otherwise queues a read, whose result arrives at
// onCollectionItemsQueried. The true given to makeGetItem asks for a missing item to be told to
// the observers as well, where the operation carries such a flag.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::ItemResult> ZSCollection<Entity, Traits>::queueGetItem(const K& key) {
    ItemPromise caller(executor_);
    future<ItemResult> result = caller.getFuture();
    // A cached item is returned at once, without going through the queue. The call therefore does
    // not wait for writes queued before it: with a setItem of the same key still pending, the
    // caller gets the value from before that write.
    if (optional<Snapshot> cached = itemCache_->findItem(key)) {
        caller.setValue(ItemResult::fromValue(makeItem(key, **cached)));
        return result;
    }
    addAction(makeAction(Traits::makeGetItem(std::move(caller), key, true), true));
    return result;
}

// Unlike the other item operations, which look for the items link when they start, this one builds
// the item's URL at the time of the call. Without a link it is refused right away and nothing
// enters the queue. The data is replaced as a whole; queueMutateItem is the way to change it based
// on its current value.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::ItemResult> ZSCollection<Entity, Traits>::queueSetItem(
    const K& key, nlohmann::json data, std::shared_ptr<ZSObjectMetadata> metadata) {
    std::string url;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        url = itemUrl(itemsUrl_, idOf(key));
    } catch (const std::exception& error) {
        // Before the open result there is no items link to write under.
        return refuse<ItemResult>(ZErrorInfo(0, activity_rules::kLocalFailureCode, error.what()));
    }
    ItemPromise caller(executor_);
    future<ItemResult> result = caller.getFuture();
    // The order of the arguments matters: URL, key, data. For a map the first two are both
    // strings, so swapping them would still compile, but KeyOf reads the key at position 1 and the
    // superseding rule would then compare URLs with keys.
    addAction(makeAction(typename Traits::SetItem(std::move(caller), std::move(metadata), std::move(url), key,
                                                  std::move(data)),
                         true),
              typename Traits::SetItemSupersedes());
    return result;
}

// A mutation needs the item's current data and revision, which processMutate takes from the cache
// when the action starts. For a key that is not cached, a read is therefore queued directly ahead
// of it.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::ItemResult> ZSCollection<Entity, Traits>::queueMutateItem(
    const K& key, std::shared_ptr<IZSMutator> mutator, std::shared_ptr<ZSObjectMetadata> metadata) {
    ItemPromise caller(executor_);
    future<ItemResult> result = caller.getFuture();
    // The false keeps a missing item quiet: if the service does not hold the key, the read fails
    // without telling the observers, and processMutate decides what follows. For a map the mutator
    // may then make the item; for a list the mutation fails.
    if (!itemCache_->findItem(key)) {
        // Nobody waits on the read: it fills the cache for the mutation.
        addAction(makeAction(Traits::makeGetItem(ItemPromise(executors::Sync::instance()), key, false), true));
    }
    // Queued without a superseding rule, because each mutator builds on the result of the one
    // before. Two mutations that add one to a stored 5 have to run both, giving 6 and then 7;
    // dropping the first would lose a step.
    addAction(
        makeAction(typename Traits::MutateItem(std::move(caller), std::move(metadata), key, std::move(mutator)), true));
    return result;
}

// No superseding rule here: a write of the same key that is already queued stays in the queue and
// is not cancelled by the removal.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::VoidResult> ZSCollection<Entity, Traits>::queueRemoveItem(const K& key) {
    VoidPromise caller(executor_);
    future<VoidResult> result = caller.getFuture();
    addAction(makeAction(typename Traits::RemoveItem(std::move(caller), nullptr, key), true));
    return result;
}

// The caller chooses whether the observers hear of a failure; the returned future fails in either
// case. A queued ttl change of the same item is replaced, while those of other items stay.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::VoidResult> ZSCollection<Entity, Traits>::queueSetItemTtl(
    const K& key, int ttl, bool reportErrors) {
    VoidPromise caller(executor_);
    future<VoidResult> result = caller.getFuture();
    addAction(makeAction(typename Traits::UpdateItemMetadata(std::move(caller),
                                                             std::make_shared<typename Traits::ItemMetadata>(ttl), key),
                         reportErrors),
              typename Traits::SetItemTtlSupersedes());
    return result;
}

template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::VoidResult> ZSCollection<Entity, Traits>::queueRemove() {
    VoidPromise caller(executors::Sync::instance());
    future<VoidResult> result = caller.getFuture();
    addAction(makeAction(typename Traits::Remove(std::move(caller), nullptr), true));
    return result;
}

// The iterator is given a shared pointer to this collection, so the collection must itself be
// owned by a shared pointer when this is called. Reading starts where startOf places it, which is
// the first item in the chosen order when no start is given.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::IteratorResult> ZSCollection<Entity, Traits>::iterate(
    const QueryOptions& options) {
    return ZSIterator<ItemPtr>::createAsyncInternal(options.order(), options.pageSize(), startOf(options), true,
                                                    self().shared_from_this());
}

template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::PaginatorResult> ZSCollection<Entity, Traits>::queryItems(
    const QueryOptions& options) {
    return ZSPaginator<ItemPtr>::create(executor_, options.order(), options.order(), startOf(options),
                                        options.pageSize(), self().shared_from_this(), true);
}

// The context is requested only while none is cached. The opening result may have brought it
// already; if not, the first call queues a fetch, onCollectionContextFetched stores the answer,
// and later calls are answered from the cache without a request.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::ContextResult> ZSCollection<Entity, Traits>::getContext() {
    Promise<ContextPtr> caller(executor_);
    future<ContextResult> result = caller.getFuture();
    if (const Snapshot cached = itemCache_->current()) {
        caller.setValue(ContextResult::fromValue(std::make_shared<const tessel::Context>(cached->data)));
        return result;
    }
    addAction(makeAction(typename Traits::FetchContext(std::move(caller), nullptr), true));
    return result;
}

// Null is refused before anything is queued, with status 400 and the code of the collection's
// kind. An empty object passes. A context write still waiting in the queue is replaced by the new
// one, as the context is written as a whole.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::VoidResult> ZSCollection<Entity, Traits>::setContext(
    nlohmann::json data) {
    if (data.is_null()) return refuse<VoidResult>(ZErrorInfo(400, Traits::kNullContextCode, kNullContextMessage));
    VoidPromise caller(executor_);
    future<VoidResult> result = caller.getFuture();
    addAction(makeAction(typename Traits::UpdateContext(std::move(caller), nullptr, std::move(data)), true),
              typename Traits::SetContextSupersedes());
    return result;
}

// Fails at once with the not-implemented code. Nothing is queued and no request is made.
template <typename Entity, typename Traits>
future<typename ZSCollection<Entity, Traits>::ContextResult> ZSCollection<Entity, Traits>::reservedContextOperation() {
    return refuse<ContextResult>(ZErrorInfo(0, kNotImplementedCode, kNotImplementedMessage));
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::subscribe() {
    log(LogLevel::Info) << "subscribe";
    this->addSubscription();
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::unsubscribe() {
    log(LogLevel::Info) << "unsubscribe";
    this->removeSubscription();
    // Without a subscription no remote events keep the cached items up to date, so they are
    // dropped. The next getItem then misses the cache and asks the service.
    itemCache_->clearItems();
}

// ZSSubscribable

template <typename Entity, typename Traits>
int ZSCollection<Entity, Traits>::getLastEventId() const {
    // onCollectionOpened sets this number and onRemoteEvent raises it. The results of the
    // collection's own writes carry event ids too, but they do not move it.
    std::lock_guard<std::mutex> lock(mutex_);
    return lastEventId_;
}

// The name is kept in a static because a reference is returned. Lists and maps are separate
// instantiations of the template, so each has its own string.
template <typename Entity, typename Traits>
const std::string& ZSCollection<Entity, Traits>::getObjectType() const {
    static const std::string kType = Traits::kObjectTypeName;
    return kType;
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onSubscriptionUpdated(ZSSubscriptionState state) {
    // The revision is copied so that mutex_ is free again before the observers are called. An
    // observer may call a getter such as getUniqueName, which locks the same mutex; as it is not
    // recursive, holding it here would block the thread on itself.
    std::string revision;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        revision = revision_;
    }
    this->notifyListeners([state, &revision](const std::shared_ptr<Observer>& observer) {
        observer->onSubscriptionStateChanged(state, revision);
    });
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onSubscriptionError(const ZErrorInfo& error) {
    // A 404 means that the service no longer has the collection, so it is announced as removed by
    // someone else. Other subscription errors have no effect here.
    if (error.status == 404) publishOnCollectionRemoved(false);
}

// Applies one event under announceMutex_, so that a result of an own operation cannot come between
// the cache change and its announcement. The event is taken by value because its payload is moved
// out of it. A missing member or a wrong type raises an exception, which ends in the log and does
// not reach the caller.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onRemoteEvent(const std::string& type, nlohmann::json event, bool advance) {
    // The mutex is recursive because observers are called while it is held, and what they do may
    // lead back to a method that locks it on the same thread.
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    try {
        const int32_t eventId = jsonInteger<int32_t>(event.at("id"));
        const optional<int64_t> dateCreated = getJsonTimestamp(event, "date_created");
        raiseDateUpdated(dateCreated);
        applyRemoteEvent(type, event, eventId, dateCreated);
        // This comes after the event was applied, so an event that failed to parse does not count
        // as seen. The number is only raised: after event 7, a late event 5 leaves it at 7. With
        // advance false, the event is applied but the number stays.
        if (advance) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (eventId > lastEventId_) lastEventId_ = eventId;
        }
    } catch (const std::exception& error) {
        log(LogLevel::Error) << "Failed to process remote event: " << error.what();
    }
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::applyRemoteEvent(const std::string& type, nlohmann::json& event, int32_t eventId,
                                                    optional<int64_t> dateCreated) {
    // Every member is read before anything changes: an event that lacks one
    // changes nothing but the update date.
    if (type == Traits::kItemAddedEvent || type == Traits::kItemUpdatedEvent) {
        const K key = Traits::readKey(event);
        const std::string revision = event.at("item_revision").get<std::string>();
        const optional<int64_t> dateExpires = getJsonTimestamp(event, "date_expires");
        // The payload is moved out instead of copied, which leaves a null in the event. Nothing
        // reads the member again after this.
        nlohmann::json data = std::move(event.at("item_data"));
        // The event's creation date becomes the update date of the item's snapshot.
        const Snapshot snapshot = makeSnapshot(data, revision, eventId, dateExpires, dateCreated);
        if (type == Traits::kItemAddedEvent) {
            optional<Snapshot> stored;
            if constexpr (kKeyed) {
                stored = itemCache_->storeItem(key, snapshot, true);
            } else {
                // An index the list holds was told already, by its own add
                // result or by an earlier event.
                stored = itemCache_->insertAddedItem(key, snapshot);
            }
            // An empty result means that the cache did not take the event as a new state, so the
            // observers are not told. The item handed to them is built from what the cache
            // returned, not from the event.
            if (stored) notifyItemAdded(false, makeItem(key, **stored));
        } else {
            // This has to be read before storeItem replaces the snapshot, or the observers would
            // get the new data as the previous one. It is null when the item was not cached.
            const nlohmann::json previous = previousItemData(key);
            if (optional<Snapshot> stored = itemCache_->storeItem(key, snapshot, true)) {
                notifyItemUpdated(false, makeItem(key, **stored), previous);
            }
        }
    } else if (type == Traits::kItemRemovedEvent) {
        const K key = Traits::readKey(event);
        // The removed data comes from the event itself, so the observers get it even for an item
        // that was never cached here. The result of an own removal has no such data and uses the
        // cache instead.
        const nlohmann::json data = std::move(event.at("item_data"));
        // A newer state stays, and so does what the observers know of it.
        if (itemCache_->markItemRemoved(key, eventId)) notifyItemRemoved(false, key, data);
    } else if (type == Traits::kRemovedEvent) {
        publishOnCollectionRemoved(false);
    } else if (type == Traits::kContextUpdatedEvent) {
        const std::string revision = event.at(Traits::kRevisionMember).template get<std::string>();
        nlohmann::json data = std::move(event.at("context_data"));
        const optional<int64_t> dateExpires = getJsonTimestamp(event, "date_expires");
        // Fetched before the update below replaces it. The shared pointer keeps the old snapshot
        // alive, and a context that was never cached shows up as null in the notification.
        const Snapshot current = itemCache_->current();
        const nlohmann::json previous = current ? current->data : nlohmann::json();
        const Snapshot snapshot = makeSnapshot(data, revision, eventId, dateExpires, dateCreated);
        if (optional<Snapshot> stored = itemCache_->update(snapshot, true)) {
            const ContextPtr context = std::make_shared<const tessel::Context>((*stored)->data);
            this->notifyListeners([&context, &previous](const std::shared_ptr<Observer>& observer) {
                observer->onContextUpdated(false, context, previous);
            });
        }
    } else {
        // An unknown type is logged and raises no exception, so onRemoteEvent still counts the
        // event's id as seen.
        log(LogLevel::Warning) << Traits::kUnknownEventMessage << type;
    }
}

// The removal can be learned from three sides: the result of an own remove, a remote event, or a
// 404 on the subscription. The first to arrive is announced and the others are dropped. If the
// event overtakes the result of an own remove, the observers therefore get own as false.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::publishOnCollectionRemoved(bool own) {
    // exchange sets the flag and returns its old value in one atomic step, so of two threads
    // arriving together only one goes on to notify.
    if (removedPublished_.exchange(true)) return;
    this->notifyListeners([own](const std::shared_ptr<Observer>& observer) { observer->onRemoved(own); });
}

// Results of the activities.

template <typename Entity, typename Traits>
std::shared_ptr<typename ZSCollection<Entity, Traits>::Action> ZSCollection<Entity, Traits>::finish(int activityId) {
    // Stays null when the id matches no action that is waiting for a result, which is how callers
    // recognize a late result. The action is only picked up here; its promises are resolved by the
    // caller after completeAction has returned.
    std::shared_ptr<Action> finished;
    completeAction(activityId, [&finished](const std::shared_ptr<Action>& action) { finished = action; });
    return finished;
}

// Ends both create and open, as the service answers them alike. The fields and the cache are
// filled before the action is finished, because the next action in the queue reads the links
// through fields() and starts nothing when the one it needs is empty.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionOpened(int activityId, const std::string& sid,
                                                      const optional<std::string>& uniqueName, const std::string& url,
                                                      const std::string& itemsUrl, const std::string& contextUrl,
                                                      const optional<nlohmann::json>& context,
                                                      const std::string& revision, const optional<std::string>& purpose,
                                                      int32_t lastEventId, const Items& items,
                                                      optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
    log(LogLevel::Info) << "opened. Sid: " << sid << " name: " << orNullopt(uniqueName);
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        this->sid_ = sid;
        this->uniqueName_ = uniqueName;
        this->url_ = url;
        itemsUrl_ = itemsUrl;
        contextUrl_ = contextUrl;
        revision_ = revision;
        lastEventId_ = lastEventId;
        this->purpose_ = purpose;
        this->dateExpires_ = dateExpires;
        this->dateUpdated_ = dateUpdated;
        for (const std::shared_ptr<ZSItemQueryResult>& item : items) {
            // The snapshot is built directly from the sid argument. makeSnapshot would call sid(),
            // which locks mutex_, and that is already held in this block.
            itemCache_->storeItem(keyOf(item->id),
                                  std::make_shared<CachedEntity>(sid, item->data, item->revision, item->lastEventId,
                                                                 item->dateExpires, item->dateUpdated),
                                  false);
        }
    }
    // Placed outside the block above because storeContextSnapshot locks mutex_ itself, and after
    // it because the snapshot copies the sid and the dates just set. Without a context in the
    // answer the cache is left alone, and getContext will fetch it.
    if (context) storeContextSnapshot(lastEventId, revision, *context);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    std::shared_ptr<Entity> entity = this->weak_from_this().lock();
    if (!entity) return;
    const OpenResult opened = OpenResult::fromValue(entity);
    // operationAs gives null for an operation of another kind, so this chain finds out which of
    // the two calls is waiting. Both get the entity itself as their value.
    if (auto* create = operationAs<typename Traits::Create>(*finished)) {
        create->resolve(opened);
    } else if (auto* openOperation = operationAs<typename Traits::Open>(*finished)) {
        openOperation->resolve(opened);
    }
}

// Stores the item, finishes the action, tells the observers and then resolves the caller's
// promise, in this order. The cache goes first so that an action starting next already finds the
// item. For a late result the cache keeps the item, but nobody is told.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionItemAdded(int activityId, const ZSItemId& itemId, const std::string&,
                                                         const nlohmann::json& data, const std::string& revision,
                                                         int32_t lastEventId, optional<int64_t> dateExpires,
                                                         optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    raiseDateUpdated(dateUpdated);
    const K key = keyOf(itemId);
    if constexpr (kKeyed) {
        storeItemSnapshot(lastEventId, revision, key, data, dateExpires, dateUpdated);
    } else {
        itemCache_->insertAddedItem(key, makeSnapshot(data, revision, lastEventId, dateExpires, dateUpdated));
    }
    // Checks whether the cache holds exactly the state this result brought. If the result has
    // event id 5 but a remote event 6 for the same item came first, the observers already know
    // something newer and are not told of the older state.
    const bool current = holdsState(key, lastEventId);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    // Built from the result and not from the cache, so the caller gets the item as its own write
    // left it, even when a newer change has replaced it since.
    const ItemPtr item = makeRecord(key, data, dateExpires, dateUpdated);
    if (current) notifyItemAdded(true, item);
    if (auto* add = operationAs<typename Traits::AddItem>(*finished)) {
        add->resolve(ItemResult::fromValue(item));
        return;
    }
    if constexpr (kKeyed) {
        // A mutation of a key the service did not hold made the item.
        if (auto* mutate = operationAs<typename Traits::MutateItem>(*finished)) {
            mutate->resolve(ItemResult::fromValue(item));
            return;
        }
        log(LogLevel::Error) << "Unexpected operation id: " << static_cast<const void*>(finished->operation.get());
    }
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionItemUpdated(int activityId, const ZSItemId& itemId, const std::string&,
                                                           const nlohmann::json& data, const std::string& revision,
                                                           int32_t lastEventId, optional<int64_t> dateExpires,
                                                           optional<int64_t> dateUpdated) {
    // The template argument names the operation whose promise is to be resolved. Apart from that,
    // a plain write and a mutation end in the same way.
    applyItemWritten<typename Traits::SetItem>(activityId, itemId, data, revision, lastEventId, dateExpires,
                                               dateUpdated);
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onMutationSucceeded(int activityId, const ZSItemId& itemId, const std::string&,
                                                       const nlohmann::json& data, const std::string& revision,
                                                       int32_t lastEventId, optional<int64_t> dateExpires,
                                                       optional<int64_t> dateUpdated) {
    applyItemWritten<typename Traits::MutateItem>(activityId, itemId, data, revision, lastEventId, dateExpires,
                                                  dateUpdated);
}

// The steps depend on their order. The previous data is read before the store overwrites it, and
// the store comes before finish, so that a mutation waiting next in the queue starts from the new
// data and sends the new revision. Observers hear of the change before the caller's promise is
// resolved.
template <typename Entity, typename Traits>
template <typename Write>
void ZSCollection<Entity, Traits>::applyItemWritten(int activityId, const ZSItemId& itemId, const nlohmann::json& data,
                                                    const std::string& revision, int32_t lastEventId,
                                                    optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    raiseDateUpdated(dateUpdated);
    const K key = keyOf(itemId);
    const nlohmann::json previous = previousItemData(key);
    storeItemSnapshot(lastEventId, revision, key, data, dateExpires, dateUpdated);
    const bool current = holdsState(key, lastEventId);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    const ItemPtr item = makeRecord(key, data, dateExpires, dateUpdated);
    // Skipped when the cache has moved past this write, since the observers would otherwise step
    // back to an older state. The promise below is resolved in either case.
    if (current) notifyItemUpdated(true, item, previous);
    if (auto* write = operationAs<Write>(*finished)) write->resolve(ItemResult::fromValue(item));
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionItemRemoved(int activityId, const ZSItemId& itemId, int32_t lastEventId,
                                                           optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    raiseDateUpdated(dateUpdated);
    const K key = keyOf(itemId);
    // The result has no item data, so what the observers get as the removed data is whatever the
    // cache held, or null if it held nothing. It must be read before the item is marked as
    // removed.
    const nlohmann::json previous = previousItemData(key);
    // A removal event told already, or a newer state the observers know of.
    const bool removed = itemCache_->markItemRemoved(key, lastEventId);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    // The promise succeeds even if the observers are not told: the caller's request was carried
    // out, while the news of it may already have come through an event.
    if (removed) notifyItemRemoved(true, key, previous);
    if (auto* remove = operationAs<typename Traits::RemoveItem>(*finished)) remove->resolve(VoidResult::succeeded());
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionItemMetadataUpdated(int activityId, const ZSItemId& itemId,
                                                                   optional<int64_t> dateExpires,
                                                                   optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    raiseDateUpdated(dateUpdated);
    const K key = keyOf(itemId);
    // Only the dates of the cached item change; data and revision stay. The observers get no
    // notification for this, just the waiting caller its result.
    itemCache_->updateItemDates(key, dateExpires, dateUpdated);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Info) << "item " << key << " metadata updated";
    if (auto* update = operationAs<typename Traits::UpdateItemMetadata>(*finished)) {
        update->resolve(VoidResult::succeeded());
    }
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionContextFetched(int activityId, const nlohmann::json& context,
                                                              const std::string& revision, int32_t lastEventId) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    storeContextSnapshot(lastEventId, revision, context);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    if (auto* fetch = operationAs<typename Traits::FetchContext>(*finished)) {
        // The caller gets the context as fetched, without a look at what the cache kept. Observers
        // are not told, because reading the context changes nothing.
        fetch->resolve(ContextResult::fromValue(std::make_shared<const tessel::Context>(context)));
    }
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionContextUpdated(int activityId, const nlohmann::json& context,
                                                              const std::string& revision, int32_t lastEventId,
                                                              optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    // The date is raised first because storeContextSnapshot copies the collection's update date
    // into the snapshot.
    raiseDateUpdated(dateUpdated);
    storeContextSnapshot(lastEventId, revision, context);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    const ContextPtr record = std::make_shared<const tessel::Context>(context);
    this->notifyListeners([&record](const std::shared_ptr<Observer>& observer) {
        observer->onContextUpdated(true, record, nlohmann::json());
    });
    if (auto* update = operationAs<typename Traits::UpdateContext>(*finished)) update->resolve(VoidResult::succeeded());
}

// Serves both page queries and single reads, which the activity reports alike as a set of items.
// The kind of the finished operation decides between applyPage and applySingleItem, and their
// answer says whether to resolve, to tell an error or to read further.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionItemsQueried(int activityId, const Items& items, ZSQueryOrder order,
                                                            const optional<std::string>& previousToken,
                                                            const optional<std::string>& nextToken) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    // Read descending, the next page lies towards lower keys.
    const bool descending = order == ZSQueryOrder::Descending;
    // A missing token means that there is nothing more on that side. Read ascending, no next token
    // means that the highest key was reached; read descending, the same missing token means that
    // the lowest key was reached. The cache thus gets the edges in key order, whatever the query's
    // order.
    const bool reachedStart = !(descending ? nextToken : previousToken);
    const bool reachedEnd = !(descending ? previousToken : nextToken);
    std::shared_ptr<Action> finished;
    QueryAnswer answer;
    // The cache changes before the next action starts (a mutation behind a
    // read needs the item), and not at all for a late result.
    completeAction(activityId, [&](const std::shared_ptr<Action>& action) {
        // Only the cache is worked on inside this callback. The action is kept so that observers
        // and waiters are served after completeAction has returned.
        finished = action;
        if (auto* page = operationAs<typename Traits::QueryPage>(*action)) {
            // Read after a cursor, the page's first item is the cursor's neighbour.
            optional<K> after;
            // An absent flag counts as true: the start item belongs to the page and there is no
            // cursor to link. Only an explicit false makes the start key a cursor that lies just
            // before the page.
            if (!std::get<3>(page->arguments).value_or(true)) after = std::get<2>(page->arguments);
            answer = applyPage(items, after, reachedStart, reachedEnd);
        } else if (auto* get = operationAs<typename Traits::GetItem>(*action)) {
            answer = applySingleItem(items, Traits::reportsMissing(*get));
        }
    });
    if (!finished) return;
    if (answer.tellError) notifyError(answer.result->error);
    // Every item of the page was removed in the meantime, so there is no item to answer with. The
    // waiters are handed to a further query instead of being resolved here.
    if (answer.readOnFrom) {
        readOn(finished, *answer.readOnFrom);
        return;
    }
    if (!answer.result) return;
    if (auto* page = operationAs<typename Traits::QueryPage>(*finished)) {
        page->resolve(*answer.result);
    } else if (auto* get = operationAs<typename Traits::GetItem>(*finished)) {
        get->resolve(*answer.result);
    }
}

// Puts a page into the cache and picks the one item the query is answered with. The other items of
// the page are there for the following steps of the walk, which can then be served from the cache.
template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::QueryAnswer ZSCollection<Entity, Traits>::applyPage(const Items& items,
                                                                                           const optional<K>& after,
                                                                                           bool reachedStart,
                                                                                           bool reachedEnd) {
    QueryAnswer answer;
    // An empty page means that the walk is over. It is answered with the kNoMoreItems error, which
    // goes to the waiter but is not marked for the observers.
    if (items.empty()) {
        answer.result = ItemResult::fromError(ZErrorInfo(0, error_codes::kNoMoreItems, kEndOfEnumerationMessage));
        return answer;
    }
    std::vector<typename ZSEntityCache<K>::KeyedSnapshot> page;
    page.reserve(items.size());
    for (const std::shared_ptr<ZSItemQueryResult>& item : items) {
        raiseDateUpdated(item->dateUpdated);
        page.emplace_back(keyOf(item->id), makeSnapshot(item->data, item->revision, item->lastEventId,
                                                        item->dateExpires, item->dateUpdated));
    }
    itemCache_->mergePage(page, reachedStart, reachedEnd);
    if (after) {
        // Linked, the walk steps from the cursor into this page from the
        // cache; unlinked, every page boundary would cost a second request.
        if (optional<Snapshot> cursor = itemCache_->findItem(*after)) {
            // Merging the cursor and the page's first item as a pair records that they are
            // neighbours. With cursor 10 and a page starting at 13, the cache learns that nothing
            // lies between 10 and 13. Both edge flags are false because a pair in the middle says
            // nothing about the ends.
            itemCache_->mergePage({{*after, *cursor}, page.front()}, false, false);
        }
    }
    // The first item in the query's order, unless a removal came in between:
    // then the first one still there.
    for (const auto& entry : page) {
        // The cache is asked again because it may know of removals that the page does not. For a
        // page of 4, 5 and 6 with 4 already removed, the answer is 5.
        if (optional<Snapshot> cached = itemCache_->findItem(entry.first)) {
            answer.result = ItemResult::fromValue(makeItem(entry.first, **cached));
            return answer;
        }
    }
    // The page cannot be empty at this point, so back() is valid. Reading goes on behind the last
    // item, as everything up to it is known to be gone.
    answer.readOnFrom = page.back().first;
    return answer;
}

// Answers a single read with the item as the cache returned it after storing, or with a 404 error.
// The caller's flag decides whether the observers hear of that error; it is false for the reads
// queued ahead of a mutation, which nobody waits for.
template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::QueryAnswer ZSCollection<Entity, Traits>::applySingleItem(const Items& items,
                                                                                                 bool reportMissing) {
    QueryAnswer answer;
    if (!items.empty()) {
        const ZSItemQueryResult& item = *items.front();
        raiseDateUpdated(item.dateUpdated);
        const K key = keyOf(item.id);
        // Nothing is answered when the cache holds the item removed by a
        // newer change: it is as gone as one the service did not find.
        if (optional<Snapshot> stored = storeItemSnapshot(item.lastEventId, item.revision, key, item.data,
                                                          item.dateExpires, item.dateUpdated)) {
            answer.result = ItemResult::fromValue(makeItem(key, **stored));
            return answer;
        }
    }
    answer.result = ItemResult::fromError(ZErrorInfo(404, Traits::kItemNotFoundCode, Traits::kItemNotFoundMessage));
    answer.tellError = reportMissing;
    return answer;
}

// Repeats a page query from behind the given key, with the same order and page size, and passes
// its outcome to the original waiters. The action must hold a page query: the pointer is used
// without a check, which holds because only applyPage asks for reading on.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::readOn(std::shared_ptr<Action> page, const K& after) {
    auto& query = *operationAs<typename Traits::QueryPage>(*page);
    // The promises are moved out of the finished action into a shared list, which the continuation
    // keeps alive until the new result arrives.
    auto waiters = std::make_shared<std::list<ItemPromise>>(std::move(query.waiters));
    // The false leaves the key itself out of the next page. After a page of 4, 5 and 6 read
    // ascending, the new query thus begins behind 6 and not with 6 again.
    queryItemsInOrder<ItemPtr>(*this, std::get<0>(query.arguments), idOf(after), std::get<1>(query.arguments), false)
        .then([waiters](const ItemResult& result) {
            for (ItemPromise& waiter : *waiters) waiter.setValue(result);
        });
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onCollectionRemoved(int activityId) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    // Observers are told before the promise is resolved, unless an event or a 404 has announced
    // the removal already. The caller's remove succeeds either way.
    publishOnCollectionRemoved(true);
    if (auto* remove = operationAs<typename Traits::Remove>(*finished)) remove->resolve(VoidResult::succeeded());
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onMetadataUpdated(int activityId, optional<int64_t> dateExpires,
                                                     optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The expiry date is replaced outright, also by an absent value, since a ttl change may
        // shorten or lift it. The update date below is only ever raised, and raiseDateUpdated
        // locks mutex_ itself, so it has to stay outside this block.
        this->dateExpires_ = dateExpires;
    }
    raiseDateUpdated(dateUpdated);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Info) << "metadata updated";
    if (auto* update = operationAs<typename Traits::UpdateMetadata>(*finished)) {
        update->resolve(VoidResult::succeeded());
    }
}

// Ends a failed request of any kind. An id that no longer belongs to a waiting action is ignored,
// so a late failure neither reaches the observers nor fails a promise twice. The cache is left as
// it was.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onErrorOccurred(int activityId, const ZErrorInfo& error) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Warning) << "request " << activityId << " error code " << error.code << ": " << error.message;
    // The flag was set when the action was made: it is false after open with noErrorReport, for
    // example. The waiters are failed regardless, so the caller learns of the error through its
    // future.
    if (finished->reportErrors) notifyError(error);
    finished->operation->failWaiters(error);
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::onMutationNeedsRetry(int activityId) {
    // The lost mutation is not resolved or failed here. Its waiters move to the actions that
    // rebuildMutation returns and are served when the retry ends.
    replaceAction(activityId, [this](const std::shared_ptr<Action>& lost) { return rebuildMutation(lost); });
}

// Turns a mutation that has to be repeated into two actions: a fresh read of the item and the same
// mutation again. The mutator then runs a second time on the newer data, so a mutator must cope
// with being called more than once for one request.
template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::ActionReplaceHelper ZSCollection<Entity, Traits>::rebuildMutation(
    const std::shared_ptr<Action>& lost) {
    ActionReplaceHelper helper;
    auto* mutate = operationAs<typename Traits::MutateItem>(*lost);
    // Anything but a mutation cannot be rebuilt. Its waiters are failed as cancelled, so they do
    // not hang, and the empty helper puts nothing in its place.
    if (!mutate) {
        lost->operation->failWaiters(ZErrorInfo(0, error_codes::kCancelled, entity_queue::kNotStartedMessage));
        return helper;
    }
    const K key = std::get<0>(mutate->arguments);
    // The read is queued even if the item is cached, unlike in queueMutateItem: the cached data
    // and revision are the ones the mutation has just failed with. Added first, the read refreshes
    // the cache before the mutation runs.
    helper.add(makeAction(Traits::makeGetItem(ItemPromise(executors::Sync::instance()), key, false), true));
    // The waiters are moved, so the callers of the first attempt get the outcome of the retry. The
    // metadata and the mutator are shared with the old operation.
    helper.add(makeAction(
        typename Traits::MutateItem(std::move(mutate->waiters), mutate->metadata, key, std::get<1>(mutate->arguments)),
        true));
    return helper;
}

// For errors that belong to no queued action: no promise is waiting, so the log and the observers
// are the only places to tell.
template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::processError(const ZErrorInfo& error) {
    log(LogLevel::Warning) << "processError"
                           << ": " << toString(error);
    notifyError(error);
}

// The queue's side.

template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::Fields ZSCollection<Entity, Traits>::fields() const {
    // All fields are copied under one lock, so the links and the revision belong together even if
    // an opening result arrives right after.
    std::lock_guard<std::mutex> lock(mutex_);
    return {this->url_, itemsUrl_, contextUrl_, revision_, this->uniqueName_, this->purpose_};
}

// Returns a copy, so the caller needs no lock while using it. It must not be called with mutex_
// held, which also goes for makeSnapshot, as that calls it.
template <typename Entity, typename Traits>
std::string ZSCollection<Entity, Traits>::sid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return this->sid_;
}

// Starts the request for one queued action. Null means that no activity was started, for instance
// because the link it needs is still empty. Each case casts the operation without a check, relying
// on the kind being tied to the operation's type when it is made.
template <typename Entity, typename Traits>
std::shared_ptr<ZSCoreDataActivity> ZSCollection<Entity, Traits>::processAction(const std::shared_ptr<Action>& action) {
    constexpr int kType = Traits::kObjectType;
    // The fields are copied and the activity made without mutex_: an
    // activity's own mutex comes before it.
    const Fields current = fields();
    Action& head = *action;
    std::shared_ptr<ZSCoreDataActivity> activity;
    switch (head.operation->kind) {
        case OperationBase::Create: {
            auto& operation = *operationAs<typename Traits::Create>(head);
            activity = startActivity<ZSCollectionCreateActivity>(head, kType, current.uniqueName, current.purpose,
                                                                 std::get<0>(operation.arguments), operation.metadata);
            if (activity) {
                log(LogLevel::Info) << "create action id: " << head.id << ", name: '" << orNullopt(current.uniqueName)
                                    << "', purpose: " << orNullopt(current.purpose);
            }
            return activity;
        }
        case OperationBase::Open: {
            auto& operation = *operationAs<typename Traits::Open>(head);
            const std::string& id = std::get<0>(operation.arguments);
            if (id.empty()) return nullptr;
            activity = startActivity<ZSCollectionOpenActivity>(head, kType, id, std::get<1>(operation.arguments));
            if (activity) {
                if constexpr (kKeyed) {
                    log(LogLevel::Info) << "open action id: " << head.id << " id: " << id;
                } else {
                    log(LogLevel::Info) << "open (" << static_cast<int>(head.operation->kind)
                                        << ") action id: " << head.id << " id: " << id;
                }
            }
            return activity;
        }
        case OperationBase::Remove:
            if (current.url.empty()) return nullptr;
            activity = startActivity<ZSCollectionRemoveActivity>(head, current.url);
            if (activity) {
                log(LogLevel::Info) << "remove action id: " << head.id << " uri: " << current.url
                                    << " rev: " << current.revision;
            }
            return activity;
        case OperationBase::GetItem: {
            auto& operation = *operationAs<typename Traits::GetItem>(head);
            const K& key = std::get<0>(operation.arguments);
            if (current.itemsUrl.empty()) return nullptr;
            // An empty string names no map item, so no request is made for it. A list needs no
            // such check, as index 0 is an ordinary item.
            if constexpr (kKeyed) {
                if (key.empty()) return nullptr;
            }
            activity = startActivity<ZSCollectionItemQueryActivity>(head, kType, current.itemsUrl, idOf(key),
                                                                    kSingleItemPageSize);
            if (activity) log(LogLevel::Info) << "query single item id: " << head.id << Traits::kKeyLabel << key;
            return activity;
        }
        case OperationBase::AddItem: {
            if (current.itemsUrl.empty()) return nullptr;
            auto& operation = *operationAs<typename Traits::AddItem>(head);
            if constexpr (kKeyed) {
                const K& key = std::get<0>(operation.arguments);
                activity = startActivity<ZSCollectionInsertActivity>(
                    head, kType, current.itemsUrl, idOf(key), std::get<1>(operation.arguments), operation.metadata);
                if (activity) log(LogLevel::Info) << "add item id: " << head.id << Traits::kKeyLabel << key;
            } else {
                // The service gives the item its index.
                activity = startActivity<ZSCollectionInsertActivity>(
                    head, kType, current.itemsUrl, ZSItemId(), std::get<0>(operation.arguments), operation.metadata);
                if (activity) log(LogLevel::Info) << "add item id: " << head.id;
            }
            return activity;
        }
        case OperationBase::RemoveItem: {
            if (current.itemsUrl.empty()) return nullptr;
            const K& key = std::get<0>(operationAs<typename Traits::RemoveItem>(head)->arguments);
            // The item's URL is built at this point from the copied items link. That link was
            // checked for being empty above, which is the case where no request can be addressed.
            activity =
                startActivity<ZSCollectionItemRemoveActivity>(head, idOf(key), itemUrl(current.itemsUrl, idOf(key)));
            if (activity) log(LogLevel::Info) << "remove item id: " << head.id << Traits::kKeyLabel << key;
            return activity;
        }
        case OperationBase::SetItem: {
            auto& operation = *operationAs<typename Traits::SetItem>(head);
            // The URL was built by queueSetItem and travels in the arguments, so the items link is
            // not checked again: a call made without it never got into the queue.
            return startActivity<ZSCollectionItemUpdateActivity>(head, std::get<0>(operation.arguments),
                                                                 idOf(std::get<1>(operation.arguments)),
                                                                 std::get<2>(operation.arguments), operation.metadata);
        }
        case OperationBase::MutateItem:
            return processMutate(action, current);
        case OperationBase::QueryPage: {
            if (current.itemsUrl.empty()) return nullptr;
            auto& operation = *operationAs<typename Traits::QueryPage>(head);
            const ZSQueryOrder order = std::get<0>(operation.arguments);
            const auto pageSize = static_cast<int32_t>(std::get<1>(operation.arguments));
            const optional<K>& from = std::get<2>(operation.arguments);
            // With a start key, the flag says whether that item belongs to the page, and an absent
            // flag means that it does. Without one, the query names no key and begins at the first
            // item of the order.
            if (from) {
                activity = startActivity<ZSCollectionItemQueryActivity>(
                    head, kType, current.itemsUrl, order, pageSize, idOf(*from),
                    std::get<3>(operation.arguments).value_or(true));
                if (activity) log(LogLevel::Info) << "query page id: " << head.id << Traits::kFromLabel << *from;
            } else {
                activity = startActivity<ZSCollectionItemQueryActivity>(head, kType, current.itemsUrl, order, pageSize);
                if (activity) log(LogLevel::Info) << "query page id: " << head.id;
            }
            return activity;
        }
        case OperationBase::FetchContext:
            if (current.contextUrl.empty()) return nullptr;
            activity = startActivity<ZSCollectionContextFetchActivity>(head, kType, current.contextUrl);
            if (activity) log(LogLevel::Info) << "context fetch id: " << head.id << " url: " << current.contextUrl;
            return activity;
        case OperationBase::UpdateContext:
            if (current.contextUrl.empty()) return nullptr;
            activity = startActivity<ZSCollectionContextUpdateActivity>(
                head, kType, current.contextUrl,
                std::get<0>(operationAs<typename Traits::UpdateContext>(head)->arguments));
            if (activity) log(LogLevel::Info) << "context update id: " << head.id << " url: " << current.contextUrl;
            return activity;
        case OperationBase::UpdateMetadata:
            if (current.url.empty()) return nullptr;
            activity = startActivity<ZSCollectionMetadataUpdateActivity>(head, current.url, head.operation->metadata);
            if (activity) {
                log(LogLevel::Info) << "update metadata action id: " << head.id << " uri: " << current.url
                                    << " rev: " << current.revision;
            }
            return activity;
        case OperationBase::UpdateItemMetadata: {
            if (current.itemsUrl.empty()) return nullptr;
            const K& key = std::get<0>(operationAs<typename Traits::UpdateItemMetadata>(head)->arguments);
            activity = startActivity<ZSCollectionItemUpdateMetadataActivity>(
                head, idOf(key), itemUrl(current.itemsUrl, idOf(key)), head.operation->metadata);
            if (activity) log(LogLevel::Info) << "update item metadata id: " << head.id << Traits::kKeyLabel << key;
            return activity;
        }
    }
    // Reached only for a kind that has no case above. A new operation needs its own case, or its
    // actions would end here without a request.
    return nullptr;
}

// Runs the mutator and decides what to send: an update for a cached item, an insert for a map key
// that is not cached, or nothing. On the paths after the items link check that send nothing, the
// waiters are resolved or failed right here, since no activity result will come for them.
template <typename Entity, typename Traits>
std::shared_ptr<ZSCoreDataActivity> ZSCollection<Entity, Traits>::processMutate(const std::shared_ptr<Action>& action,
                                                                                const Fields& current) {
    if (current.itemsUrl.empty()) return nullptr;
    auto& operation = *operationAs<typename Traits::MutateItem>(*action);
    const K& key = std::get<0>(operation.arguments);
    const std::shared_ptr<IZSMutator>& mutator = std::get<1>(operation.arguments);
    // Data and revision of one snapshot: the revision sent as the
    // precondition is the one the mutator's data belongs to. The mutator runs
    // with no lock of this collection but the queue's held, so it may call
    // the collection's getters.
    const optional<Snapshot> cached = itemCache_->findItem(key);
    if (!cached) {
        if constexpr (kKeyed) {
            // The mutator gets null as the sign that there is no item yet. Returning data makes
            // the item; returning null, or having no mutator, fails the waiters with a 404.
            nlohmann::json made = mutator ? mutator->mutate(nlohmann::json()) : nlohmann::json();
            if (made.is_null()) {
                operation.failWaiters(ZErrorInfo(404, Entity::kNothingToMutateCode, Entity::kNothingToMutateMessage));
                return nullptr;
            }
            // The service does not hold the key: the mutation makes the item.
            return startActivity<ZSCollectionInsertActivity>(*action, Traits::kObjectType, current.itemsUrl, idOf(key),
                                                             std::move(made), operation.metadata);
        } else {
            // A list item cannot be made this way because the service assigns the index, so a
            // mutation of a missing index fails without calling the mutator.
            operation.failWaiters(ZErrorInfo(404, Entity::kMissingItemCode, Entity::kMissingItemMessage));
            return nullptr;
        }
    }
    // The shared pointer in cached keeps this snapshot alive, so its data stays valid while the
    // mutator runs, even if an event replaces the cached item meanwhile.
    const Snapshot& snapshot = *cached;
    const std::string url = itemUrl(current.itemsUrl, idOf(key));
    nlohmann::json mutated = mutator ? mutator->mutate(snapshot->data) : nlohmann::json();
    // A null from the mutator means that it declines the change. This is no error: the waiters get
    // the item as it is, and no request is made.
    if (mutated.is_null()) {
        operation.resolve(ItemResult::fromValue(makeItem(key, *snapshot)));
        return nullptr;
    }
    // The snapshot's revision goes along so that the write applies to the data the mutator saw.
    // When the mutation has to be repeated, onMutationNeedsRetry replaces it with a fresh read and
    // a new attempt.
    return startActivity<ZSCollectionItemMutateActivity>(*action, url, idOf(key), std::move(mutated),
                                                         operation.metadata, snapshot->revision);
}

template <typename Entity, typename Traits>
template <typename Activity, typename... Args>
std::shared_ptr<ZSCoreDataActivity> ZSCollection<Entity, Traits>::startActivity(Action& action, Args&&... args) {
    // The id is stored in the action before the activity exists, because the activity's result is
    // matched to the action by this id. The activity gets only a weak pointer to the collection,
    // so a running request does not keep the collection alive.
    action.id = activityExecutor_->nextActivityId();
    return makeEntityActivity<Activity>(*activityExecutor_, action.id,
                                        std::weak_ptr<IZSCollectionActivityObserver>(this->weak_from_this()),
                                        std::forward<Args>(args)...);
}

// State.

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::raiseDateUpdated(optional<int64_t> date) {
    // An absent date changes nothing, and an older one is ignored: with 200 stored, 150 leaves it
    // at 200 and 250 replaces it. Results and events may therefore arrive in any order. Locks
    // mutex_, so callers must not hold it.
    if (!date) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!this->dateUpdated_ || *this->dateUpdated_ < *date) this->dateUpdated_ = date;
}

// Gives null for an item the cache does not hold. Callers have to ask before they store or remove
// the item, as the old data is gone afterwards.
template <typename Entity, typename Traits>
nlohmann::json ZSCollection<Entity, Traits>::previousItemData(const K& key) const {
    const optional<Snapshot> cached = itemCache_->findItem(key);
    return cached ? (*cached)->data : nlohmann::json();
}

template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::Snapshot ZSCollection<Entity, Traits>::makeSnapshot(
    const nlohmann::json& data, const std::string& revision, int32_t lastEventId, optional<int64_t> dateExpires,
    optional<int64_t> dateUpdated) const {
    return std::make_shared<CachedEntity>(sid(), data, revision, lastEventId, dateExpires, dateUpdated);
}

// The returned snapshot is empty when the cache has no item to show for the key after the call.
// applySingleItem relies on that to report an item removed by a newer change as missing.
template <typename Entity, typename Traits>
optional<typename ZSCollection<Entity, Traits>::Snapshot> ZSCollection<Entity, Traits>::storeItemSnapshot(
    int32_t lastEventId, const std::string& revision, const K& key, const nlohmann::json& data,
    optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
    return itemCache_->storeItem(key, makeSnapshot(data, revision, lastEventId, dateExpires, dateUpdated), false);
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::storeContextSnapshot(int32_t lastEventId, const std::string& revision,
                                                        const nlohmann::json& context) {
    // The lock covers the reading of the sid and both dates, so they match. The sid_ field is used
    // directly because sid() would lock the same mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    itemCache_->update(std::make_shared<CachedEntity>(this->sid_, context, revision, lastEventId, this->dateExpires_,
                                                      this->dateUpdated_),
                       false);
}

// True only if the cached item comes from exactly this event. It is false when a newer change has
// replaced the item and also when the item is no longer there.
template <typename Entity, typename Traits>
bool ZSCollection<Entity, Traits>::holdsState(const K& key, int32_t lastEventId) const {
    const optional<Snapshot> cached = itemCache_->findItem(key);
    return cached && (*cached)->lastEventId == lastEventId;
}

// Makes an item from the values of a result, independent of the cache, so a caller gets its own
// write back even if the cache has moved on.
template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::ItemPtr ZSCollection<Entity, Traits>::makeRecord(const K& key,
                                                                                        const nlohmann::json& data,
                                                                                        optional<int64_t> dateExpires,
                                                                                        optional<int64_t> dateUpdated) {
    return std::make_shared<const typename ZSItemKey<K>::Item>(key, data, dateExpires, dateUpdated);
}

template <typename Entity, typename Traits>
ZSItemId ZSCollection<Entity, Traits>::startOf(const QueryOptions& options) {
    // An empty ZSItemId stands for no start. For a list, index 0 given as the start is a real
    // start and is passed on as such.
    if (!options.hasFrom()) return ZSItemId();
    // An empty key names no item: the walk starts at the first one.
    const K start = options.from();
    if constexpr (kKeyed) {
        if (start.empty()) return ZSItemId();
    }
    return idOf(start);
}

// An id that does not fit the collection's key type yields the default key, which is 0 for a list
// and an empty string for a map.
template <typename Entity, typename Traits>
typename ZSCollection<Entity, Traits>::K ZSCollection<Entity, Traits>::keyOf(const ZSItemId& id) {
    return ZSItemKey<K>::of(id).value_or(K());
}

// Observers.

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::notifyItemAdded(bool own, const ItemPtr& item) {
    // The own flag tells the observers whether this collection's request or a remote event made
    // the change. The callers hold announceMutex_ but not mutex_, so an observer may use the
    // getters. The item is captured by reference and is valid only for the length of this call.
    this->notifyListeners(
        [own, &item](const std::shared_ptr<Observer>& observer) { observer->onItemAdded(own, item); });
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::notifyItemUpdated(bool own, const ItemPtr& item, const nlohmann::json& previous) {
    this->notifyListeners([own, &item, &previous](const std::shared_ptr<Observer>& observer) {
        observer->onItemUpdated(own, item, previous);
    });
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::notifyItemRemoved(bool own, const K& key, const nlohmann::json& previous) {
    this->notifyListeners([own, &key, &previous](const std::shared_ptr<Observer>& observer) {
        observer->onItemRemoved(own, key, previous);
    });
}

template <typename Entity, typename Traits>
void ZSCollection<Entity, Traits>::notifyError(const ZErrorInfo& error) {
    this->notifyListeners([&error](const std::shared_ptr<Observer>& observer) { observer->onError(error); });
}

// The member definitions above are visible in this source only, so the two instantiations have to
// be requested here. Another kind of collection built on this template needs its own line, or
// linking fails.
template class ZSCollection<ZSList, ListTraits>;
template class ZSCollection<ZSMap, MapTraits>;

}  // namespace qrx
