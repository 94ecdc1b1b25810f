#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/ZLLoggable.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/core/Context.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/IZSEntityLifetimeObserver.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/IZSOpenable.h"
#include "sync/core/IZSSubscriptions.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSListenable.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/ZSEntityBase.h"
#include "sync/entities/ZSEntityCache.h"
#include "sync/entities/ZSItemKey.h"
#include "sync/entities/ZSItemQueryProvider.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What a synchronised list and a synchronised map share: the queue of their
// caller's operations, each run as one collection activity; the item cache
// that the activities' results and the remote events fill; the one-item query
// of their iterators and paginators; and what their observers hear. Entity is
// ZSList or ZSMap; Traits names its interfaces, operation records and texts.
// Where the two differ (a list's service-given index against a map's
// caller-given key), the code asks kKeyed.
//
// Locks, taken in this order when nested: announceMutex_, the queue mutex,
// mutex_, the item cache's. A result or remote event is applied and told
// under announceMutex_, so observers hear changes in the order they were
// applied; the queue mutex is released before anybody is told or any caller
// resolved, so an observer or a caller's continuation may queue operations on
// this collection or another entity. Nothing the caller gave (a mutator, an
// observer) runs with mutex_ or the cache's mutex held.
template <typename Entity, typename Traits>
class ZSCollection : public Traits::Interface,
                     public IZSCollectionActivityObserver,
                     public ZSItemQueryProvider<Entity, typename Traits::OperationBase, typename Traits::Key,
                                                typename Traits::QueryPage>,
                     public ZSListenable<typename Traits::Observer>,
                     public ZLLoggable,
                     public IZSOpenable<typename Traits::Interface> {
    using Provider =
        ZSItemQueryProvider<Entity, typename Traits::OperationBase, typename Traits::Key, typename Traits::QueryPage>;
    using Queue = ZSEntityBase<Entity, typename Traits::OperationBase>;

public:
    using Interface = typename Traits::Interface;
    using Observer = typename Traits::Observer;
    using OperationBase = typename Traits::OperationBase;
    using K = typename Traits::Key;
    using ItemPtr = std::shared_ptr<const typename ZSItemKey<K>::Item>;
    using ContextPtr = std::shared_ptr<const tessel::Context>;
    using OpenResult = typename IZSOpenable<Interface>::Result;
    using VoidResult = ZSOperationResult<void>;
    using ItemResult = ZSOperationResult<ItemPtr>;
    using ContextResult = ZSOperationResult<ContextPtr>;
    using IteratorResult = typename Interface::IteratorResult;
    using PaginatorResult = typename Interface::PaginatorResult;
    using QueryOptions = typename Interface::QueryOptions;
    using Action = typename Queue::Action;
    using ActionReplaceHelper = typename Queue::ActionReplaceHelper;

    // A map's items are named by its callers' keys, a list's by the service.
    static constexpr bool kKeyed = std::is_same_v<K, std::string>;

    static constexpr const char kNullContextMessage[] = "Context data may not be null";
    static constexpr int32_t kNotImplementedCode = 1403;
    static constexpr const char kNotImplementedMessage[] = "Not implemented";
    // A page query answered with no items; lists and maps alike.
    static constexpr const char kEndOfEnumerationMessage[] = "End of list item enumeration";
    // What the single-item read of a GetItem asks for, kept but not sent.
    static constexpr int32_t kSingleItemPageSize = 50;

    ZSCollection(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
                 std::shared_ptr<IZSActivityExecutor> activityExecutor, std::weak_ptr<IZSSubscriptions> subscriptions,
                 std::weak_ptr<Observer> observer);
    ~ZSCollection() override;

    // IZSOpenable: the first action. ttl in seconds, -1 for none; a null
    // context creates the collection without one. The timeout becomes the
    // deadline of every action queued from then on.
    future<OpenResult> create(const std::string& uniqueName, const std::string& purpose, const nlohmann::json& context,
                              int ttl, optional<std::chrono::milliseconds> timeout) override;
    future<OpenResult> open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy strategy,
                            optional<std::chrono::milliseconds> timeout) override;

    // The interface's slots that lists and maps share.
    const std::string& getSid() const override;
    std::string getUniqueName() const override;
    std::string getPurpose() const override;
    optional<int64_t> getDateExpires() const override;
    optional<int64_t> getDateUpdated() const override;
    future<VoidResult> setTtl(int ttl) override;
    future<IteratorResult> iterate(const QueryOptions& options) override;
    future<PaginatorResult> queryItems(const QueryOptions& options) override;
    future<ContextResult> getContext() override;
    future<VoidResult> setContext(nlohmann::json data) override;
    future<ContextResult> reservedContextOperation() override;
    void subscribe() override;
    void unsubscribe() override;

    // ZSSubscribable
    int getLastEventId() const override;
    const std::string& getObjectType() const override;
    void onSubscriptionUpdated(ZSSubscriptionState state) override;
    void onRemoteEvent(const std::string& type, nlohmann::json event, bool advance) override;
    void onSubscriptionError(const ZErrorInfo& error) override;

    // IZSCollectionActivityObserver
    void onCollectionOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                            const std::string& url, const std::string& itemsUrl, const std::string& contextUrl,
                            const optional<nlohmann::json>& context, const std::string& revision,
                            const optional<std::string>& purpose, int32_t lastEventId, const Items& items,
                            optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onCollectionItemAdded(int activityId, const ZSItemId& itemId, const std::string& itemUrl,
                               const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                               optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onCollectionItemUpdated(int activityId, const ZSItemId& itemId, const std::string& itemUrl,
                                 const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                                 optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onCollectionItemRemoved(int activityId, const ZSItemId& itemId, int32_t lastEventId,
                                 optional<int64_t> dateUpdated) override;
    void onCollectionItemMetadataUpdated(int activityId, const ZSItemId& itemId, optional<int64_t> dateExpires,
                                         optional<int64_t> dateUpdated) override;
    void onCollectionContextFetched(int activityId, const nlohmann::json& context, const std::string& revision,
                                    int32_t lastEventId) override;
    void onCollectionContextUpdated(int activityId, const nlohmann::json& context, const std::string& revision,
                                    int32_t lastEventId, optional<int64_t> dateUpdated) override;
    void onCollectionItemsQueried(int activityId, const Items& items, ZSQueryOrder order,
                                  const optional<std::string>& previousToken,
                                  const optional<std::string>& nextToken) override;
    void onCollectionRemoved(int activityId) override;
    void onErrorOccurred(int activityId, const ZErrorInfo& error) override;
    void onMutationSucceeded(int activityId, const ZSItemId& itemId, const std::string& itemUrl,
                             const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                             optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onMutationNeedsRetry(int activityId) override;
    void onMetadataUpdated(int activityId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;

protected:
    using Provider::itemCache_;
    using Queue::addAction;
    using Queue::completeAction;
    using Queue::executor_;
    using Queue::makeAction;
    using Queue::replaceAction;

    template <typename Value>
    using Promise = promise<ZSOperationResult<Value>>;
    using ItemPromise = Promise<ItemPtr>;
    using VoidPromise = Promise<void>;

    // The item operations of the interfaces, after their own checks.
    future<ItemResult> queueGetItem(const K& key);
    // A write of the cached item: the item's URL is made now, from the items
    // link; before the link is known the future fails with code 1400.
    future<ItemResult> queueSetItem(const K& key, nlohmann::json data, std::shared_ptr<ZSObjectMetadata> metadata);
    // An uncached item is read first, so that the mutator sees its data.
    future<ItemResult> queueMutateItem(const K& key, std::shared_ptr<IZSMutator> mutator,
                                       std::shared_ptr<ZSObjectMetadata> metadata);
    future<VoidResult> queueRemoveItem(const K& key);
    future<VoidResult> queueSetItemTtl(const K& key, int ttl, bool reportErrors);
    future<VoidResult> queueRemove();
    // A call refused before anything is queued.
    template <typename Result>
    future<Result> refuse(const ZErrorInfo& error) {
        promise<Result> caller(executor_);
        future<Result> result = caller.getFuture();
        caller.setValue(Result::fromError(error));
        return result;
    }

    std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override;
    void processError(const ZErrorInfo& error) override;

    // The action that the activity's result finishes, out of the queue (the
    // next action has started when this returns); none for a late result.
    std::shared_ptr<Action> finish(int activityId);
    // A lost mutation runs again behind a read of its item that nobody waits
    // for, so that its mutator sees the service's data and revision.
    ActionReplaceHelper rebuildMutation(const std::shared_ptr<Action>& lost);

    template <typename Op>
    static Op* operationAs(const Action& action) {
        return dynamic_cast<Op*>(action.operation.get());
    }
    // The caller's metadata is copied: the caller may change or reuse it while
    // the write waits in the queue.
    template <typename Metadata>
    static std::shared_ptr<ZSObjectMetadata> copyOf(const std::shared_ptr<Metadata>& metadata) {
        if (!metadata) return nullptr;
        return std::make_shared<Metadata>(*metadata);
    }
    static ItemPtr makeRecord(const K& key, const nlohmann::json& data, optional<int64_t> dateExpires,
                              optional<int64_t> dateUpdated);
    static K keyOf(const ZSItemId& id);
    static ZSItemId idOf(const K& key) { return ZSItemKey<K>::cursor(key); }
    // Where a walk of the options starts; nowhere in particular without a cursor.
    static ZSItemId startOf(const QueryOptions& options);

    const std::shared_ptr<IZSActivityExecutor> activityExecutor_;
    std::recursive_mutex announceMutex_;
    // Guards the identity fields of the base, revision_, lastEventId_ and the links.
    mutable std::mutex mutex_;
    std::string revision_;
    int32_t lastEventId_ = 0;
    std::string itemsUrl_;
    std::string contextUrl_;
    std::atomic<bool> removedPublished_{false};

private:
    using Snapshot = std::shared_ptr<CachedEntity>;

    // The fields processAction works from, copied under mutex_.
    struct Fields {
        std::string url;
        std::string itemsUrl;
        std::string contextUrl;
        std::string revision;
        optional<std::string> uniqueName;
        optional<std::string> purpose;
    };
    // What a page or single-item query result gives its waiters, worked out
    // with the queue mutex held and handed out after it is released.
    struct QueryAnswer {
        optional<ItemResult> result;
        bool tellError = false;
        // No live item was left on the page: the walk reads on after this key.
        optional<K> readOnFrom;
    };

    Fields fields() const;
    std::string sid() const;
    template <typename Activity, typename... Args>
    std::shared_ptr<ZSCoreDataActivity> startActivity(Action& action, Args&&... args);
    std::shared_ptr<ZSCoreDataActivity> processMutate(const std::shared_ptr<Action>& action, const Fields& fields);

    QueryAnswer applyPage(const Items& items, const optional<K>& after, bool reachedStart, bool reachedEnd);
    QueryAnswer applySingleItem(const Items& items, bool reportMissing);
    void readOn(std::shared_ptr<Action> page, const K& after);

    void raiseDateUpdated(optional<int64_t> date);
    nlohmann::json previousItemData(const K& key) const;
    Snapshot makeSnapshot(const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                          optional<int64_t> dateExpires, optional<int64_t> dateUpdated) const;
    optional<Snapshot> storeItemSnapshot(int32_t lastEventId, const std::string& revision, const K& key,
                                         const nlohmann::json& data, optional<int64_t> dateExpires,
                                         optional<int64_t> dateUpdated);
    void storeContextSnapshot(int32_t lastEventId, const std::string& revision, const nlohmann::json& context);
    // Whether the cache holds exactly the state of this result: a result
    // that a newer remote change overtook is not told.
    bool holdsState(const K& key, int32_t lastEventId) const;
    // Tells the removal once in the collection's life.
    void publishOnCollectionRemoved(bool own);
    void applyRemoteEvent(const std::string& type, nlohmann::json& event, int32_t eventId,
                          optional<int64_t> dateCreated);
    // A write's or a mutation's result: stored, told unless a newer change
    // overtook it, and handed to the operation's callers.
    template <typename Write>
    void applyItemWritten(int activityId, const ZSItemId& itemId, const nlohmann::json& data,
                          const std::string& revision, int32_t lastEventId, optional<int64_t> dateExpires,
                          optional<int64_t> dateUpdated);

    void notifyItemAdded(bool own, const ItemPtr& item);
    void notifyItemUpdated(bool own, const ItemPtr& item, const nlohmann::json& previous);
    void notifyItemRemoved(bool own, const K& key, const nlohmann::json& previous);
    void notifyError(const ZErrorInfo& error);

    Entity& self() { return static_cast<Entity&>(*this); }
};

}  // namespace qrx
