#pragma once

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/Timer.h"
#include "foundation/ZLLogLine.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/IZSEntity.h"
#include "sync/core/IZSEntityLifetimeObserver.h"
#include "sync/core/IZSSubscriptions.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "sync/core/ZSObjectMetadata.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSSubscribable.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/errorCodes.h"

namespace qrx {

namespace entity_queue {

// Callers of an action that ends without a result of its own fail with code
// 2 and one of these.
inline constexpr const char kNotStartedMessage[] = "Operation dropped, it could not be started";
inline constexpr const char kEntityDestroyedMessage[] = "Operation cancelled, the entity was destroyed";

inline ZLLogLine log(LogLevel level) { return ZLLogLine(logmodule::kTessel, "ZSEntityBase", level); }

template <typename Promise>
struct promise_result;
template <typename T, typename E>
struct promise_result<promise<T, E>> {
    using type = T;
};

}  // namespace entity_queue

// The operation queue that every synchronised entity runs its caller's
// operations through: one action per operation, only the head runs (as one
// activity), each action may carry a deadline, queued writes can be superseded
// by newer ones, and a finished action can be replaced by rebuilt ones.
//
// OperationBase is the entity's operation record: a nested enumeration
// Operation, a constructor from (Operation kind, shared metadata), the members
// kind and metadata, and a virtual failWaiters(const ZErrorInfo&).
//
// Lock order: an activity's mutex (its callbacks end in completeAction), then
// queueMutex_, then the entity's own mutex, then its cache's. No activity is
// cancelled with queueMutex_ held: cancelling takes the activity's mutex.
template <typename Entity, typename OperationBase>
class ZSEntityBase : public IZSEntity, public ZSSubscribable, public std::enable_shared_from_this<Entity> {
public:
    using OperationKind = typename OperationBase::Operation;

    class Action {
    public:
        Action(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<OperationBase> operation, bool reportErrors)
            : operation(std::move(operation)), reportErrors(reportErrors), executor(std::move(executor)) {
            if (std::shared_ptr<AbstractExecutor> owner = this->executor.lock()) timer = owner->createTimer();
        }
        virtual ~Action() {
            if (std::shared_ptr<AbstractExecutor> owner = executor.lock()) owner->removeTimer(timer);
        }
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

        void cancelTimer() const {
            if (std::shared_ptr<Timer> armed = timer.lock()) armed->cancel();
        }

        const std::shared_ptr<OperationBase> operation;
        int id = 0;  // the activity's, once one was made
        const bool reportErrors;
        bool started = false;
        const std::weak_ptr<AbstractExecutor> executor;
        std::weak_ptr<Timer> timer;
    };

    // One kind of operation with its arguments and everybody waiting for its
    // result, the caller who queued it first.
    template <OperationKind Kind, typename Promise, typename... Args>
    class Operation : public OperationBase {
    public:
        using Result = typename entity_queue::promise_result<Promise>::type;
        static constexpr OperationKind kKind = Kind;

        Operation(Promise first, std::shared_ptr<ZSObjectMetadata> metadata, Args... args)
            : OperationBase(Kind, std::move(metadata)), arguments(std::move(args)...) {
            waiters.push_back(std::move(first));
        }
        // A rebuilt operation that serves the callers of the one it replaces.
        Operation(std::list<Promise> callers, std::shared_ptr<ZSObjectMetadata> metadata, Args... args)
            : OperationBase(Kind, std::move(metadata)), waiters(std::move(callers)), arguments(std::move(args)...) {}

        // Every waiter, in order, and only once: the waiters leave the list.
        void resolve(const Result& result) {
            std::list<Promise> taken;
            taken.swap(waiters);
            for (Promise& waiter : taken) waiter.setValue(result);
        }
        void failWaiters(const ZErrorInfo& error) override { resolve(Result::fromError(error)); }

        // The superseded operation's callers wait for this one's result, after
        // its own; its metadata stands in where this one sets no ttl. The record
        // is shared, never written: it is the caller's, who may reuse it, and an
        // activity may be reading it.
        template <typename Superseded>
        void mergeFrom(Superseded& superseded) {
            takeWaitersFrom(superseded);
            if (!superseded.metadata) return;
            if (!this->metadata || this->metadata->ttl == ZSObjectMetadata::kNoTtl) {
                this->metadata = superseded.metadata;
            }
        }
        template <typename Superseded>
        void takeWaitersFrom(Superseded& superseded) {
            waiters.splice(waiters.end(), superseded.waiters);
        }

        std::list<Promise> waiters;
        std::tuple<Args...> arguments;
    };

    // The actions that take a finished action's place, in the order they run.
    struct ActionReplaceHelper {
        std::list<std::shared_ptr<Action>> actions;
        void add(std::shared_ptr<Action> action) { actions.push_back(std::move(action)); }
    };

    ZSEntityBase(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
                 std::weak_ptr<IZSSubscriptions> subscriptions)
        : lifetimeObserver_(std::move(lifetimeObserver)),
          subscriptions_(std::move(subscriptions)),
          executor_(std::move(executor)) {}

    // The callers of every action still queued, the running one too, fail in
    // queue order; observers are not told.
    ~ZSEntityBase() override {
        std::list<std::shared_ptr<Action>> pending;
        {
            std::lock_guard<std::recursive_mutex> lock(queueMutex_);
            pending.swap(queue_);
        }
        const ZErrorInfo error(0, error_codes::kCancelled, entity_queue::kEntityDestroyedMessage);
        for (const std::shared_ptr<Action>& action : pending) {
            action->cancelTimer();
            action->operation->failWaiters(error);
        }
        if (lifetimeObserver_ && lifetimeObserver_->onEntityDestroyed(sid_, this)) removeSubscription();
    }

    const std::string& getSid() const override { return sid_; }
    void updateFrom(const std::shared_ptr<IZSEntity>&) override {}

protected:
    // The activity that runs the head action, with the action's id set from
    // the activity executor; none when the action cannot run now.
    virtual std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) = 0;
    // Tells the observers of a failed action that reports errors.
    virtual void processError(const ZErrorInfo& error) = 0;

    // The operation moves into shared storage; the action's timer is made now.
    template <typename Op>
    std::shared_ptr<Action> makeAction(Op&& operation, bool reportErrors) {
        auto shared = std::make_shared<std::decay_t<Op>>(std::forward<Op>(operation));
        return std::make_shared<Action>(executor_, std::move(shared), reportErrors);
    }

    // Applies to the actions queued from now on; none means no deadline.
    void setActionTimeout(optional<std::chrono::milliseconds> timeout) {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        actionTimeout_ = timeout;
    }

    void addAction(const std::shared_ptr<Action>& action) {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        enqueueAction(action);
    }

    // Every queued action not yet started for which supersedes(queued, added)
    // answers true leaves the queue; the predicate has moved its callers over.
    template <typename Supersedes>
    void addAction(const std::shared_ptr<Action>& action, Supersedes&& supersedes) {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (!(*it)->started && supersedes(*it, action)) {
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        enqueueAction(action);
    }

    // Finishes the first queued action with that activity id through the
    // completion, then starts the next action. A late result finds none.
    template <typename Completion>
    void completeAction(int activityId, Completion&& completion) {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        auto it = queue_.begin();
        while (it != queue_.end() && (*it)->id != activityId) ++it;
        finishAction(it, std::forward<Completion>(completion));
    }

    template <typename Completion>
    void completeTimedOutAction(const std::shared_ptr<Action>& action, Completion&& completion) {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        finishAction(findAction(action), std::forward<Completion>(completion));
    }

    // The action with that activity id leaves the queue; the actions that
    // rebuild returns lead the queue in its order, each with a fresh deadline.
    template <typename Rebuild>
    void replaceAction(int activityId, Rebuild&& rebuild) {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        auto it = queue_.begin();
        while (it != queue_.end() && (*it)->id != activityId) ++it;
        if (it != queue_.end()) {
            const std::shared_ptr<Action> replaced = *it;
            replaced->cancelTimer();
            forgetRunningActivity(*replaced);
            queue_.erase(it);
            ActionReplaceHelper helper = rebuild(replaced);
            for (auto next = helper.actions.rbegin(); next != helper.actions.rend(); ++next) {
                startActionTimer(*next);
                queue_.push_front(*next);
            }
        }
        processNextAction();
    }

    void cancelRunningActivity() {
        std::shared_ptr<ZSCoreDataActivity> running;
        {
            std::lock_guard<std::recursive_mutex> lock(queueMutex_);
            running = runningActivity_.lock();
        }
        if (running) running->cancel();
    }

    void addSubscription() {
        if (std::shared_ptr<IZSSubscriptions> subscriptions = subscriptions_.lock()) {
            subscriptions->add(std::static_pointer_cast<ZSSubscribable>(this->shared_from_this()));
        }
    }

    void removeSubscription() {
        if (std::shared_ptr<IZSSubscriptions> subscriptions = subscriptions_.lock()) subscriptions->remove(getSid());
    }

    // Guarded by the concrete entity's own mutex.
    std::string sid_;
    std::string url_;
    optional<std::string> uniqueName_;
    optional<std::string> purpose_;
    optional<int64_t> dateExpires_;  // seconds since the epoch
    optional<int64_t> dateUpdated_;

    const std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver_;
    const std::weak_ptr<IZSSubscriptions> subscriptions_;
    const std::weak_ptr<AbstractExecutor> executor_;

    // Guards the queue, the timeout and the running activity.
    std::recursive_mutex queueMutex_;
    optional<std::chrono::milliseconds> actionTimeout_;
    std::list<std::shared_ptr<Action>> queue_;
    std::weak_ptr<ZSCoreDataActivity> runningActivity_;

private:
    using Position = typename std::list<std::shared_ptr<Action>>::iterator;

    Position findAction(const std::shared_ptr<Action>& action) {
        auto it = queue_.begin();
        while (it != queue_.end() && *it != action) ++it;
        return it;
    }

    void enqueueAction(const std::shared_ptr<Action>& action) {
        startActionTimer(action);
        const bool wasEmpty = queue_.empty();
        queue_.push_back(action);
        if (wasEmpty) processNextAction();
    }

    // Starts the head unless it runs already. An action that gets no activity
    // leaves the queue and its callers fail; the next one is tried.
    void processNextAction() {
        while (!queue_.empty()) {
            const std::shared_ptr<Action> head = queue_.front();
            if (head->started) return;
            head->started = true;
            std::shared_ptr<ZSCoreDataActivity> activity;
            try {
                activity = processAction(head);
            } catch (const std::exception& error) {
                entity_queue::log(LogLevel::Error) << "processAction failed: " << error.what();
            }
            const Position position = findAction(head);
            // Finished already when its activity completed inside processAction;
            // the queue went on from there.
            if (position == queue_.end()) return;
            if (activity) {
                runningActivity_ = activity;
                return;
            }
            queue_.erase(position);
            head->cancelTimer();
            head->operation->failWaiters(ZErrorInfo(0, error_codes::kCancelled, entity_queue::kNotStartedMessage));
        }
    }

    // The deadline runs from the moment the action is queued.
    void startActionTimer(const std::shared_ptr<Action>& action) {
        if (!actionTimeout_) return;
        std::shared_ptr<Timer> timer = action->timer.lock();
        if (!timer) return;
        timer->expiresFromNow(*actionTimeout_);
        std::weak_ptr<Entity> weak = this->weak_from_this();
        timer->asyncWait([weak, action](const boost::system::error_code& error) {
            if (error == boost::asio::error::operation_aborted) return;
            if (std::shared_ptr<Entity> self = weak.lock()) {
                static_cast<ZSEntityBase&>(*self).onActionTimeout(action);
            }
        });
    }

    void onActionTimeout(const std::shared_ptr<Action>& action) {
        std::shared_ptr<ZSCoreDataActivity> running;
        {
            std::lock_guard<std::recursive_mutex> lock(queueMutex_);
            entity_queue::log(LogLevel::Warning) << "onActionTimeout"
                                                 << ": " << action->id;
            // Only a head that still runs has an activity of its own.
            if (action->started && findAction(action) != queue_.end()) running = runningActivity_.lock();
            completeTimedOutAction(action, [this](const std::shared_ptr<Action>& timedOut) {
                const ZErrorInfo error(0, error_codes::kTimeout, error_codes::kCommandTimeoutMessage);
                if (timedOut->reportErrors) processError(error);
                timedOut->operation->failWaiters(error);
            });
        }
        // Its late result finds no action; the next one may run already.
        if (running) running->cancel();
    }

    template <typename Completion>
    void finishAction(Position position, Completion&& completion) {
        if (position == queue_.end()) {
            processNextAction();
            return;
        }
        const std::shared_ptr<Action> action = *position;
        action->cancelTimer();
        forgetRunningActivity(*action);
        queue_.erase(position);
        try {
            completion(action);
        } catch (const std::exception& error) {
            // The queue must go on whatever one completion did.
            entity_queue::log(LogLevel::Error) << "completion failed: " << error.what();
        }
        processNextAction();
    }

    void forgetRunningActivity(const Action& action) {
        std::shared_ptr<ZSCoreDataActivity> running = runningActivity_.lock();
        if (!running || running->getId() == action.id) runningActivity_.reset();
    }
};

}  // namespace qrx
