/*
 * Puts a small concrete entity on top of ZSEntityBase's action queue, with switches that make
 * single stages misbehave. write and plain wrap the caller's promise and a tag in an operation and
 * pass it to addAction; processAction turns such an action into a QueueActivity that posts the
 * tag. The reply returns through onDone or onErrorOccurred, which find the action by its activity
 * id and settle its operation. Since a result is the tag of the request that served it, a test can
 * see which writes were merged. What the hooks saw goes into a QueueRecord shared with the test.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/SyncExecutor.h"
#include "foundation/future.h"
#include "sync/activities/IZSActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/ZSActivityScheduler.h"
#include "sync/entities/ZSEntityBase.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {

inline const std::string kQueueUrl = "https://tessel.example.com/v3/Queue";

// The entity's operation record of the queue tests.
struct QueueOperation {
    // The kind decides which type visit casts to, so it has to match the enumerator the
    // operation's type was made with.
    enum Operation { Write = 0, Plain = 1 };

    QueueOperation(Operation kind, std::shared_ptr<ZSObjectMetadata> metadata)
        : kind(kind), metadata(std::move(metadata)) {}
    // Operations are handled through this base, so the destructor is virtual for the promises and
    // arguments of the derived type to be released.
    virtual ~QueueOperation() = default;
    virtual void failWaiters(const ZErrorInfo& error) = 0;

    Operation kind;
    std::shared_ptr<ZSObjectMetadata> metadata;
};

class IQueueActivityObserver : public IZSActivityObserver {
public:
    virtual void onDone(int activityId, const std::string& tag) = 0;
};

// Posts its tag and ttl; 200 is done, anything else failed.
class QueueActivity final : public ZSObservedActivity<IQueueActivityObserver> {
public:
    // The observer is held weakly, so a request under way does not keep the entity alive.
    QueueActivity(std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
                  std::weak_ptr<ZSRegistry> registry, std::weak_ptr<IQueueActivityObserver> observer, int id,
                  std::string tag, std::shared_ptr<ZSObjectMetadata> metadata)
        : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                             "QueueActivity"),
          tag_(std::move(tag)),
          metadata_(std::move(metadata)) {}

    // The body a request of that tag and metadata carries.
    static std::string body(const std::string& tag, const std::shared_ptr<ZSObjectMetadata>& metadata) {
        // Needs no activity, so a test can build the body it expects; craftRequest uses the same
        // function, which keeps the two in step.
        return buildDataTtlBody(nlohmann::json(tag), activity_rules::ttlOf(metadata));
    }

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override {
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, ZUri(kQueueUrl), body(tag_, metadata_), headers);
    }
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) override {
        // Even another success status such as 201 ends here, without onDone being called.
        if (response->statusCode != 200) return kFailure;
        // The id goes along with the tag because the entity uses it to find the action this reply
        // belongs to.
        notifyResult([&](IQueueActivityObserver& observer) { observer.onDone(getId(), tag_); });
        return kSuccess;
    }

private:
    const std::string tag_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

// What the entity's hooks saw; outlives the entity.
struct QueueRecord {
    // Guards both vectors. The entity locks it for each append, so a reader has to lock it too
    // while requests can still run.
    std::mutex mutex;
    std::vector<ZErrorInfo> observerErrors;                  // processError
    std::vector<std::shared_ptr<ZSObjectMetadata>> started;  // metadata of each action started
};

// An entity of the queue tests: writes supersede queued writes, plain
// operations supersede nothing. An action's result is the tag of the request
// that served it.
class QueueEntity : public ZSEntityBase<QueueEntity, QueueOperation>, public IQueueActivityObserver {
public:
    using Result = ZSOperationResult<std::string>;
    using Promise = promise<Result>;
    using WriteOperation = Operation<QueueOperation::Write, Promise, std::string>;
    using PlainOperation = Operation<QueueOperation::Plain, Promise, std::string>;

    // Writes and plain operations differ only in their kind.
    template <typename Function>
    static decltype(auto) visit(QueueOperation& operation, Function&& function) {
        // The cast is unchecked and trusts the kind. The function must return the same type for
        // both operation types, because the return type is deduced from both branches.
        if (operation.kind == QueueOperation::Write) return function(static_cast<WriteOperation&>(operation));
        return function(static_cast<PlainOperation&>(operation));
    }

    QueueEntity(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZSEntityLifetimeObserver> lifetime,
                std::shared_ptr<IZSActivityExecutor> activities, std::weak_ptr<IZSSubscriptions> subscriptions,
                std::shared_ptr<QueueRecord> record)
        : ZSEntityBase(std::move(executor), std::move(lifetime), std::move(subscriptions)),
          activities_(std::move(activities)),
          record_(std::move(record)) {}

    future<Result> write(const std::string& tag, std::shared_ptr<ZSObjectMetadata> metadata, bool reportErrors = true) {
        Promise caller(executors::Sync::instance());
        // The future has to be taken first, since the promise is moved into the operation next.
        future<Result> result = caller.getFuture();
        // The function is asked about a queued action and the one being added. It leaves a plain
        // operation alone with false; for a queued write it merges that into the new one and
        // answers true. If write("a") is still queued when write("b") arrives, the one request
        // carries "b" and both callers get "b".
        addAction(makeAction(WriteOperation(std::move(caller), std::move(metadata), tag), reportErrors),
                  [](const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) {
                      if (queued->operation->kind != QueueOperation::Write) return false;
                      // Both casts hold: the queued kind was just tested, and the added action is
                      // the write made above.
                      static_cast<WriteOperation&>(*added->operation)
                          .mergeFrom(static_cast<WriteOperation&>(*queued->operation));
                      return true;
                  });
        return result;
    }

    future<Result> plain(const std::string& tag) {
        Promise caller(executors::Sync::instance());
        future<Result> result = caller.getFuture();
        // Without a merge function nothing queued is superseded. The metadata is null, so this
        // action adds a null entry to the record's started list.
        addAction(makeAction(PlainOperation(std::move(caller), nullptr, tag), true));
        return result;
    }

    using ZSEntityBase::addSubscription;
    using ZSEntityBase::setActionTimeout;

    void setSid(std::string sid) { sid_ = std::move(sid); }
    std::size_t queueSize() {
        // The mutex is recursive, so this also works on a thread that already holds the queue.
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        return queue_.size();
    }

    // Tags for which processAction makes no activity.
    std::set<std::string> refused;
    // Tags whose completion throws.
    std::set<std::string> throwing;
    // When a request of that tag is done, its action is replaced by what this makes.
    std::string rebuildTag;
    // Used only for a reply whose tag equals rebuildTag. It can take the old action's promises
    // through waitersOf and pass them to rebuilt, so that the first callers wait for the new
    // request.
    std::function<ActionReplaceHelper(QueueEntity&, const std::shared_ptr<Action>&)> rebuild;

    // Only makes the action; queueing it is left to whoever receives it. All the callers in the
    // list share its one result.
    std::shared_ptr<Action> rebuilt(const std::string& tag, std::list<Promise> callers) {
        return makeAction(PlainOperation(std::move(callers), nullptr, tag), true);
    }
    // A reference to the operation's own list, so promises can be moved out of it. The lambda
    // spells out its return type because a plain auto would try to copy the list.
    static std::list<Promise>& waitersOf(const Action& action) {
        return visit(*action.operation, [](auto& operation) -> std::list<Promise>& { return operation.waiters; });
    }

    // Runs as a reply is taken, before its action is looked for.
    std::function<void()> beforeCompletion;
    // True while another thread holds the queue.
    bool queueHeldElsewhere() {
        // try_lock also succeeds on a thread that already holds this recursive mutex, so only a
        // holder on another thread makes this true. The unlock undoes just the lock taken here.
        if (!queueMutex_.try_lock()) return true;
        queueMutex_.unlock();
        return false;
    }

    // The activities' callbacks.
    void onDone(int activityId, const std::string& tag) override {
        if (beforeCompletion) beforeCompletion();
        if (tag == rebuildTag && rebuild) {
            // The return after this keeps the same reply from also completing the action it has
            // just replaced.
            replaceAction(activityId, [&](const std::shared_ptr<Action>& action) { return rebuild(*this, action); });
            return;
        }
        completeAction(activityId, [&](const std::shared_ptr<Action>& action) {
            // Thrown before resolve, so the waiters have no result from here when the exception
            // reaches completeAction.
            if (throwing.count(tag) > 0) throw std::runtime_error("completion broke");
            resolve(*action, Result::fromValue(tag));
        });
    }
    void onErrorOccurred(int activityId, const ZErrorInfo& error) override {
        completeAction(activityId, [&](const std::shared_ptr<Action>& action) {
            // A write made with reportErrors false skips only the observer's report; its waiters
            // fail all the same.
            if (action->reportErrors) processError(error);
            action->operation->failWaiters(error);
        });
    }

    // From here on the overrides give fixed answers or do nothing, as only the action queue
    // matters for this entity.
    int getLastEventId() const override { return 0; }
    const std::string& getObjectType() const override { return type_; }
    void onSubscriptionUpdated(ZSSubscriptionState) override {}
    void onRemoteEvent(const std::string&, nlohmann::json, bool) override {}
    void onSubscriptionError(const ZErrorInfo&) override {}

protected:
    std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override {
        // The tag is the single argument of both operation types, and it is copied out as a
        // string.
        const std::string tag =
            visit(*action->operation, [](auto& operation) { return std::get<0>(operation.arguments); });
        {
            // Recorded before the checks below, so a refused action counts as started too.
            std::lock_guard<std::mutex> lock(record_->mutex);
            record_->started.push_back(action->operation->metadata);
        }
        if (refused.count(tag) > 0) return nullptr;
        std::shared_ptr<ZSActivityScheduler> scheduler = activities_->getScheduler();
        // The scheduler gives its executor only weakly; if that is already gone, no activity is
        // made.
        std::shared_ptr<AbstractExecutor> executor = scheduler->getExecutor().lock();
        if (!executor) return nullptr;
        // Set before execute, because a reply may come on another thread at once and is matched to
        // its action by this id.
        action->id = activities_->nextActivityId();
        // weak_from_this requires the entity to be owned by a shared_ptr.
        auto activity = std::make_shared<QueueActivity>(scheduler, executor, activities_->getRegistry(),
                                                        std::weak_ptr<IQueueActivityObserver>(weak_from_this()),
                                                        action->id, tag, action->operation->metadata);
        activities_->execute(activity);
        return activity;
    }
    void processError(const ZErrorInfo& error) override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->observerErrors.push_back(error);
    }

private:
    static void resolve(const Action& action, const Result& result) {
        visit(*action.operation, [&](auto& operation) { operation.resolve(result); });
    }

    const std::shared_ptr<IZSActivityExecutor> activities_;
    const std::shared_ptr<QueueRecord> record_;
    const std::string type_ = "document";
};

}  // namespace qrx::testing
