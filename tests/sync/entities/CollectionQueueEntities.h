/*
 * Lets tests drive the entity queue with list and map operations and watch which ones start, are
 * superseded or fail. A call such as setItem() goes through queue(), which wraps promise, metadata
 * and arguments in an operation for addAction(). When the base starts the action, processAction()
 * numbers it, asks the derived class for its tag and executes a QueueActivity. The reply returns
 * through onDone() or onErrorOccurred() under the same number, and complete() or failWaiters()
 * settles the future. tag() and complete() share items_ and mutated_ without locking, so both must
 * run with the queue mutex held.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/SyncExecutor.h"
#include "foundation/future.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/collectionMetadata.h"
#include "sync/entities/ListOperation.h"
#include "sync/entities/MapOperation.h"
#include "sync/entities/ZSEntityBase.h"
#include "tests/sync/entities/QueueEntity.h"

// Stand-ins of a list and a map on the entity queue: they queue the
// collections' operation records under the collections' superseding rules.
// Every started action posts one request tagged with what it does (see tag()),
// carrying the action's ttl; a 200 completes the action with the item as the
// request wrote it.
namespace qrx::testing {

// setItem() builds an item's address from this prefix and tag() builds it again to compare, so
// both must keep using the same constant. The map uses it as well.
inline const std::string kItemsUrl = "https://tessel.example.com/v3/Lists/ES1/Items";

// Answers its fixed data and remembers what it was given.
class RecordingMutator : public IZSMutator {
public:
    explicit RecordingMutator(nlohmann::json answer) : answer_(std::move(answer)) {}
    nlohmann::json mutate(nlohmann::json data) override {
        // The mutex covers seen_ alone; answer_ is const and needs no lock. Each call appends its
        // input, so a second call with equal data leaves a second entry, and an item with nothing
        // stored shows up as a JSON null.
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::move(data));
        return answer_;
    }
    // Returns a copy made under the lock, so a test can walk through it while another thread is
    // still calling mutate().
    std::vector<nlohmann::json> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    const nlohmann::json answer_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> seen_;
};

// The request tags: "setTtl", "setItemTtl <item>", "set <item> <data>",
// "mutate <item> <answer>", "add <data>" (map: "add <key> <data>"),
// "remove <item>", "get <item>", "context <data>", "fetchContext".
template <typename Entity, typename OperationBase>
class CollectionQueueEntity : public ZSEntityBase<Entity, OperationBase>, public IQueueActivityObserver {
    using Base = ZSEntityBase<Entity, OperationBase>;

public:
    using typename Base::Action;

    // activities must not be null, as processAction() uses it unchecked. The entity has to be
    // owned by a shared_ptr, because each activity gets weak_from_this() as its observer and would
    // otherwise have nobody to report to.
    CollectionQueueEntity(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZSActivityExecutor> activities)
        : Base(std::move(executor), nullptr, {}), activities_(std::move(activities)) {}

    using Base::setActionTimeout;

    // The metadata of every action started, in order.
    std::vector<std::shared_ptr<ZSObjectMetadata>> started() {
        // The mutex is recursive, so this may be called by a thread that already holds it. An
        // entry is null when the operation was queued without metadata, as removeItem() does, and
        // an operation superseded before its start has no entry.
        std::lock_guard<std::recursive_mutex> lock(this->queueMutex_);
        return started_;
    }
    std::size_t queueSize() {
        std::lock_guard<std::recursive_mutex> lock(this->queueMutex_);
        return this->queue_.size();
    }

    // The response text is ignored: the result is made from the action's own arguments and the
    // stored items. The cast reaches the derived class's complete() without a virtual call.
    void onDone(int activityId, const std::string&) override {
        this->completeAction(activityId, [this](const std::shared_ptr<Action>& action) {
            static_cast<Entity&>(*this).complete(*action);
        });
    }
    // complete() is not run here, so a failed request leaves items_ and the map's cached keys as
    // they were. The callback holds error by reference and therefore has to run before
    // completeAction() returns.
    void onErrorOccurred(int activityId, const ZErrorInfo& error) override {
        this->completeAction(
            activityId, [&error](const std::shared_ptr<Action>& action) { action->operation->failWaiters(error); });
    }

    // Subscription updates, remote events and subscription errors are dropped, and the last event
    // id stays 0. To imitate a remote change on the map, a test calls cache() or uncache().
    int getLastEventId() const override { return 0; }
    const std::string& getObjectType() const override { return type_; }
    void onSubscriptionUpdated(ZSSubscriptionState) override {}
    void onRemoteEvent(const std::string&, nlohmann::json, bool) override {}
    void onSubscriptionError(const ZErrorInfo&) override {}

protected:
    // Builds the operation with the caller's promise and queues it, through
    // the rules when given.
    template <typename Op, typename... Rule, typename... Args>
    future<typename Op::Result> queue(std::shared_ptr<ZSObjectMetadata> metadata, std::tuple<Args...> arguments,
                                      Rule... rule) {
        promise<typename Op::Result> caller(executors::Sync::instance());
        // The future has to be taken now, since caller is moved into the operation below.
        future<typename Op::Result> result = caller.getFuture();
        // Spreads the tuple into the operation's constructor behind the promise and the metadata,
        // moving every element. Packing the arguments in a tuple is also what lets the template
        // tell its two packs apart: Args comes from the tuple's type, Rule from the trailing
        // parameters.
        std::shared_ptr<Action> action = std::apply(
            [&](auto&&... args) {
                return this->makeAction(Op(std::move(caller), std::move(metadata), std::move(args)...), true);
            },
            std::move(arguments));
        // Without a rule the pack is empty and addAction() gets the action alone, as for
        // mutateItem() and getItem().
        this->addAction(action, rule...);
        return result;
    }

    std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override {
        // Recorded before the executor is checked, so the entry is there even when no request can
        // be posted.
        started_.push_back(action->operation->metadata);
        // The id must be set before tag() runs, because tag() files a mutation's result under it
        // and complete() looks the result up by the same id.
        action->id = activities_->nextActivityId();
        const std::string tag = static_cast<Entity&>(*this).tag(*action);
        std::shared_ptr<ZSActivityScheduler> scheduler = activities_->getScheduler();
        std::shared_ptr<AbstractExecutor> executor = scheduler->getExecutor().lock();
        // The scheduler refers to its executor weakly; once that is gone, no activity is made and
        // no request goes out.
        if (!executor) return nullptr;
        auto activity = std::make_shared<QueueActivity>(scheduler, executor, activities_->getRegistry(),
                                                        std::weak_ptr<IQueueActivityObserver>(this->weak_from_this()),
                                                        action->id, tag, action->operation->metadata);
        activities_->execute(activity);
        return activity;
    }
    void processError(const ZErrorInfo&) override {}

    // The cast is unchecked, so Op has to be the record type that belongs to the operation's kind;
    // the switch in complete() sees to that. The operation can be resolved although action is
    // const, because constness does not pass through the pointer.
    template <typename Op, typename Value>
    static void resolveAs(const Action& action, Value value) {
        static_cast<Op&>(*action.operation).resolve(Op::Result::fromValue(std::move(value)));
    }
    template <typename Op>
    static void succeedAs(const Action& action) {
        static_cast<Op&>(*action.operation).resolve(Op::Result::succeeded());
    }
    // Returns a reference into the operation, so the result must not outlive the action. Op has to
    // match the kind, as in resolveAs().
    template <typename Op>
    static const auto& argumentsOf(const Action& action) {
        return static_cast<const Op&>(*action.operation).arguments;
    }

    // Under the queue mutex: what a started mutation writes, by action id.
    std::map<int, nlohmann::json> mutated_;

private:
    const std::shared_ptr<IZSActivityExecutor> activities_;
    const std::string type_ = "collection";
    std::vector<std::shared_ptr<ZSObjectMetadata>> started_;  // under the queue mutex
};

class ListQueueEntity : public CollectionQueueEntity<ListQueueEntity, ListOperation> {
public:
    using Item = list_operations::Item;
    using CollectionQueueEntity::CollectionQueueEntity;

    // The ttl travels in the metadata and not in the arguments, so the tag does not show it; a
    // test reads the value through started().
    future<ZSOperationResult<void>> setTtl(int32_t ttl) {
        return queue<list_operations::UpdateMetadata>(std::make_shared<ZSListMetadata>(ttl), std::tuple<>(),
                                                      list_operations::SetTtlSupersedes{});
    }
    future<ZSOperationResult<void>> setItemTtl(int64_t index, int32_t ttl) {
        return queue<list_operations::UpdateItemMetadata>(
            std::make_shared<ZSListItemMetadata>(ttl), std::make_tuple(index), list_operations::SetItemTtlSupersedes{});
    }
    future<ZSOperationResult<Item>> setItem(int64_t index, nlohmann::json data,
                                            std::shared_ptr<ZSListItemMetadata> metadata) {
        // The URL is fixed when the call is queued, not when the request is posted, which is why
        // tag() can check it against the index at the start.
        return queue<list_operations::SetItem>(
            std::move(metadata), std::make_tuple(itemUrl(kItemsUrl, ZSItemId::forIndex(index)), index, std::move(data)),
            list_operations::SetItemSupersedes{});
    }
    future<ZSOperationResult<Item>> mutateItem(int64_t index, std::shared_ptr<IZSMutator> mutator,
                                               std::shared_ptr<ZSListItemMetadata> metadata) {
        // The mutator does not run here but in tag(), when the action starts, so it sees what
        // earlier actions have written by then.
        return queue<list_operations::MutateItem>(std::move(metadata), std::make_tuple(index, std::move(mutator)));
    }
    future<ZSOperationResult<Item>> addItem(nlohmann::json data, std::shared_ptr<ZSListItemMetadata> metadata) {
        return queue<list_operations::AddItem>(std::move(metadata), std::make_tuple(std::move(data)));
    }
    future<ZSOperationResult<void>> removeItem(int64_t index) {
        return queue<list_operations::RemoveItem>(nullptr, std::make_tuple(index));
    }
    future<ZSOperationResult<Item>> getItem(int64_t index) {
        return queue<list_operations::GetItem>(nullptr, std::make_tuple(index));
    }
    future<ZSOperationResult<void>> setContext(nlohmann::json data) {
        return queue<list_operations::UpdateContext>(nullptr, std::make_tuple(std::move(data)),
                                                     list_operations::SetContextSupersedes{});
    }
    future<ZSOperationResult<list_operations::ContextRecord>> fetchContext() {
        return queue<list_operations::FetchContext>(nullptr, std::tuple<>());
    }

    // Public, like complete(), because the base template calls both through a reference to this
    // class and has no access to its protected members.
    std::string tag(const Action& action);
    void complete(const Action& action);

private:
    std::map<int64_t, nlohmann::json> items_;  // under the queue mutex
    // Given out when an add completes, not when it is queued: the first add to complete gets 100,
    // the next 101. Tests that set items at indexes below 100 keep them apart from added ones.
    int64_t nextIndex_ = 100;
};

class MapQueueEntity : public CollectionQueueEntity<MapQueueEntity, MapOperation> {
public:
    using Item = map_operations::Item;
    using CollectionQueueEntity::CollectionQueueEntity;

    future<ZSOperationResult<void>> setTtl(int32_t ttl) {
        return queue<map_operations::UpdateMetadata>(std::make_shared<ZSMapMetadata>(ttl), std::tuple<>(),
                                                     map_operations::SetTtlSupersedes{});
    }
    future<ZSOperationResult<void>> setItemTtl(std::string key, int32_t ttl) {
        return queue<map_operations::UpdateItemMetadata>(std::make_shared<ZSMapItemMetadata>(ttl),
                                                         std::make_tuple(std::move(key)),
                                                         map_operations::SetItemTtlSupersedes{});
    }
    // Like the map: a key it has cached is written, any other added.
    future<ZSOperationResult<Item>> setItem(std::string key, nlohmann::json data,
                                            std::shared_ptr<ZSMapItemMetadata> metadata) {
        // The choice is made at the time of the call and stays with the queued record. Two calls
        // for "a" before the first completes both become adds; once complete() has cached "a", the
        // next call becomes a set.
        if (isCached(key)) {
            // Built first because key is moved into the arguments in the next statement.
            std::string url = itemUrl(kItemsUrl, ZSItemId::forKey(key));
            return queue<map_operations::SetItem>(std::move(metadata),
                                                  std::make_tuple(std::move(url), std::move(key), std::move(data)),
                                                  map_operations::SetItemSupersedes{});
        }
        return queue<map_operations::AddItem>(std::move(metadata), std::make_tuple(std::move(key), std::move(data)),
                                              map_operations::AddItemSupersedes{});
    }
    future<ZSOperationResult<Item>> mutateItem(std::string key, std::shared_ptr<IZSMutator> mutator,
                                               std::shared_ptr<ZSMapItemMetadata> metadata) {
        return queue<map_operations::MutateItem>(std::move(metadata),
                                                 std::make_tuple(std::move(key), std::move(mutator)));
    }
    future<ZSOperationResult<void>> removeItem(std::string key) {
        return queue<map_operations::RemoveItem>(nullptr, std::make_tuple(std::move(key)));
    }
    future<ZSOperationResult<Item>> getItem(std::string key) {
        return queue<map_operations::GetItem>(nullptr, std::make_tuple(std::move(key), true));
    }
    future<ZSOperationResult<void>> setContext(nlohmann::json data) {
        return queue<map_operations::UpdateContext>(nullptr, std::make_tuple(std::move(data)),
                                                    map_operations::SetContextSupersedes{});
    }
    future<ZSOperationResult<map_operations::ContextRecord>> fetchContext() {
        return queue<map_operations::FetchContext>(nullptr, std::tuple<>());
    }

    // As a remote event would: the key comes into or leaves the cache.
    void cache(const std::string& key) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        cached_.insert(key);
    }
    // Completing a remove does not do this, so a test that wants the next setItem() for the key to
    // be an add calls it itself.
    void uncache(const std::string& key) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        cached_.erase(key);
    }

    std::string tag(const Action& action);
    void complete(const Action& action);

private:
    bool isCached(const std::string& key) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        return cached_.count(key) > 0;
    }

    // Guards cached_ apart from the queue mutex. complete() takes it through cache() while the
    // queue mutex is held, so code holding this one must not go on into the queue; setItem() keeps
    // to that, as isCached() has released it before queue() is called.
    std::mutex cacheMutex_;
    std::set<std::string> cached_;
    std::map<std::string, nlohmann::json> items_;  // under the queue mutex
};

// Runs as part of starting the action and does more than format text: for a mutation it also calls
// the mutator and stores the answer. An extra call, say for logging, would run the mutator again.
inline std::string ListQueueEntity::tag(const Action& action) {
    namespace ops = list_operations;
    switch (action.operation->kind) {
        case ListOperation::UpdateMetadata:
            return "setTtl";
        case ListOperation::UpdateItemMetadata:
            return "setItemTtl " + std::to_string(std::get<0>(argumentsOf<ops::UpdateItemMetadata>(action)));
        case ListOperation::SetItem: {
            const auto& [url, index, data] = argumentsOf<ops::SetItem>(action);
            // The tag leaves the URL out, so it is checked here. A mismatch fails the test, but
            // the request still goes out.
            EXPECT_EQ(url, itemUrl(kItemsUrl, ZSItemId::forIndex(index)));
            return "set " + std::to_string(index) + " " + data.dump();
        }
        case ListOperation::MutateItem: {
            const auto& [index, mutator] = argumentsOf<ops::MutateItem>(action);
            // find() avoids creating an entry; an index with nothing stored reaches the mutator as
            // JSON null. If index 3 is empty and the mutator answers {"n":2}, the tag is mutate 3
            // {"n":2} and complete() later stores {"n":2} at 3.
            auto item = items_.find(index);
            nlohmann::json& written = mutated_[action.id];
            written = mutator->mutate(item == items_.end() ? nlohmann::json() : item->second);
            return "mutate " + std::to_string(index) + " " + written.dump();
        }
        case ListOperation::AddItem:
            return "add " + std::get<0>(argumentsOf<ops::AddItem>(action)).dump();
        case ListOperation::RemoveItem:
            return "remove " + std::to_string(std::get<0>(argumentsOf<ops::RemoveItem>(action)));
        case ListOperation::GetItem:
            return "get " + std::to_string(std::get<0>(argumentsOf<ops::GetItem>(action)));
        case ListOperation::UpdateContext:
            return "context " + std::get<0>(argumentsOf<ops::UpdateContext>(action)).dump();
        case ListOperation::FetchContext:
            return "fetchContext";
        // A kind without a case is tagged with its number, while complete() leaves its future
        // unresolved, so a new kind needs a case in both.
        default:
            return std::to_string(action.operation->kind);
    }
}

inline void ListQueueEntity::complete(const Action& action) {
    namespace ops = list_operations;
    // data is taken by value, copied into items_ and then moved into the record for the caller.
    // The order matters: moving first would leave items_ with an emptied value.
    const auto written = [this](int64_t index, nlohmann::json data) {
        items_[index] = data;
        return std::make_shared<const tessel::ListItem>(index, std::move(data), std::nullopt, std::nullopt);
    };
    switch (action.operation->kind) {
        case ListOperation::UpdateMetadata:
            return succeedAs<ops::UpdateMetadata>(action);
        case ListOperation::UpdateItemMetadata:
            return succeedAs<ops::UpdateItemMetadata>(action);
        case ListOperation::RemoveItem:
            return succeedAs<ops::RemoveItem>(action);
        case ListOperation::UpdateContext:
            return succeedAs<ops::UpdateContext>(action);
        case ListOperation::SetItem: {
            const auto& [url, index, data] = argumentsOf<ops::SetItem>(action);
            return resolveAs<ops::SetItem>(action, Item(written(index, data)));
        }
        case ListOperation::MutateItem:
            // Takes the value computed at the start, so the caller receives what the tag showed
            // even if another write to the item completed in between.
            return resolveAs<ops::MutateItem>(
                action, Item(written(std::get<0>(argumentsOf<ops::MutateItem>(action)), mutated_[action.id])));
        case ListOperation::AddItem:
            return resolveAs<ops::AddItem>(action,
                                           Item(written(nextIndex_++, std::get<0>(argumentsOf<ops::AddItem>(action)))));
        case ListOperation::GetItem: {
            const int64_t index = std::get<0>(argumentsOf<ops::GetItem>(action));
            // operator[] creates a null entry for an unknown index, so getting an item that was
            // never written succeeds with null data.
            return resolveAs<ops::GetItem>(action, Item(written(index, items_[index])));
        }
        case ListOperation::FetchContext:
            // Context data is not kept: what setContext() was given appears in its tag, and a
            // fetch yields null data whatever was set before.
            return resolveAs<ops::FetchContext>(action, std::make_shared<const tessel::Context>(nlohmann::json()));
        default:
            return;
    }
}

// Follows the list's tag() with the key in place of the index. The key goes in bare while the data
// is dumped as JSON, so setting key a to the string b gives set a "b".
inline std::string MapQueueEntity::tag(const Action& action) {
    namespace ops = map_operations;
    switch (action.operation->kind) {
        case MapOperation::UpdateMetadata:
            return "setTtl";
        case MapOperation::UpdateItemMetadata:
            return "setItemTtl " + std::get<0>(argumentsOf<ops::UpdateItemMetadata>(action));
        case MapOperation::SetItem: {
            const auto& [url, key, data] = argumentsOf<ops::SetItem>(action);
            EXPECT_EQ(url, itemUrl(kItemsUrl, ZSItemId::forKey(key)));
            return "set " + key + " " + data.dump();
        }
        case MapOperation::MutateItem: {
            const auto& [key, mutator] = argumentsOf<ops::MutateItem>(action);
            auto item = items_.find(key);
            // The reference stays valid during the mutator call, since a std::map does not move
            // its entries when others are added.
            nlohmann::json& written = mutated_[action.id];
            written = mutator->mutate(item == items_.end() ? nlohmann::json() : item->second);
            return "mutate " + key + " " + written.dump();
        }
        case MapOperation::AddItem: {
            const auto& [key, data] = argumentsOf<ops::AddItem>(action);
            return "add " + key + " " + data.dump();
        }
        case MapOperation::RemoveItem:
            return "remove " + std::get<0>(argumentsOf<ops::RemoveItem>(action));
        case MapOperation::GetItem:
            return "get " + std::get<0>(argumentsOf<ops::GetItem>(action));
        case MapOperation::UpdateContext:
            return "context " + std::get<0>(argumentsOf<ops::UpdateContext>(action)).dump();
        case MapOperation::FetchContext:
            return "fetchContext";
        default:
            return std::to_string(action.operation->kind);
    }
}

inline void MapQueueEntity::complete(const Action& action) {
    namespace ops = map_operations;
    // Runs before the future is resolved, so the key is already cached when the caller learns the
    // result, and a setItem() made in response becomes a set, not an add.
    const auto written = [this](const std::string& key, nlohmann::json data) {
        items_[key] = data;
        cache(key);
        return std::make_shared<const tessel::MapItem>(key, std::move(data), std::nullopt, std::nullopt);
    };
    switch (action.operation->kind) {
        case MapOperation::UpdateMetadata:
            return succeedAs<ops::UpdateMetadata>(action);
        case MapOperation::UpdateItemMetadata:
            return succeedAs<ops::UpdateItemMetadata>(action);
        case MapOperation::RemoveItem:
            return succeedAs<ops::RemoveItem>(action);
        case MapOperation::UpdateContext:
            return succeedAs<ops::UpdateContext>(action);
        case MapOperation::SetItem: {
            const auto& [url, key, data] = argumentsOf<ops::SetItem>(action);
            return resolveAs<ops::SetItem>(action, Item(written(key, data)));
        }
        case MapOperation::MutateItem:
            return resolveAs<ops::MutateItem>(
                action, Item(written(std::get<0>(argumentsOf<ops::MutateItem>(action)), mutated_[action.id])));
        case MapOperation::AddItem: {
            const auto& [key, data] = argumentsOf<ops::AddItem>(action);
            return resolveAs<ops::AddItem>(action, Item(written(key, data)));
        }
        case MapOperation::GetItem: {
            const std::string& key = std::get<0>(argumentsOf<ops::GetItem>(action));
            // written() caches the key here too, so after a get, even of a key with nothing
            // stored, the next setItem() for it is a set.
            return resolveAs<ops::GetItem>(action, Item(written(key, items_[key])));
        }
        case MapOperation::FetchContext:
            return resolveAs<ops::FetchContext>(action, std::make_shared<const tessel::Context>(nlohmann::json()));
        default:
            return;
    }
}

}  // namespace qrx::testing
