#pragma once

// The internals of a future chain: a step's shared state (precursor), the
// interface of a step that consumes a result (continuation), the step that
// `then` makes (link) and the one that `handoff` makes.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/SyncExecutor.h"
#include "foundation/expected.h"
#include "foundation/noncopyable.h"
#include "foundation/optional.h"

namespace qrx {

inline constexpr const char kExecutorShutDownMessage[] = "Async executor is shut down!";

template <typename T, typename E>
class future;
template <typename T, typename E>
class cancellable_future;

namespace details {

// A step that consumes a result of type T.
template <typename T, typename E>
class continuation {
public:
    virtual ~continuation() = default;
    virtual void execute(const expected<T, E>& result) = 0;
    virtual void execute(expected<T, E>&& result) = 0;
};

// The shared state of one step: the chain's executor, the result once it is
// there, and the step that consumes it.
template <typename T, typename E>
class precursor : private noncopyable {
public:
    precursor(std::weak_ptr<AbstractExecutor> executor, bool fallback)
        : executor_(std::move(executor)), fallback_(fallback) {}

    const std::weak_ptr<AbstractExecutor>& executor() const { return executor_; }
    // When set, a step whose executor is gone runs on Sync instead of failing.
    bool fallback() const { return fallback_; }

    // Hands the result on to the next step while the mutex is held, so a step
    // bound to Sync runs inside this call.
    void set(expected<T, E> result) {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
        if (next_) next_->execute(*result_);
        changed_.notify_all();
    }

    // Replaces the next step; a result already stored is handed to it at once.
    void setContinuation(std::shared_ptr<continuation<T, E>> next) {
        std::lock_guard<std::mutex> lock(mutex_);
        next_ = std::move(next);
        if (result_) next_->execute(*result_);
    }

    expected<T, E> wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return result_.has_value(); });
        return *result_;
    }

private:
    const std::weak_ptr<AbstractExecutor> executor_;
    const bool fallback_;
    std::condition_variable changed_;
    std::mutex mutex_;
    optional<expected<T, E>> result_;
    std::shared_ptr<continuation<T, E>> next_;
};

template <typename R>
struct future_traits {
    static constexpr bool is_future = false;
    using value_type = R;
};
template <typename T, typename E>
struct future_traits<future<T, E>> {
    static constexpr bool is_future = true;
    using value_type = T;
};
template <typename T, typename E>
struct future_traits<cancellable_future<T, E>> {
    static constexpr bool is_future = true;
    using value_type = T;
};

// What a handler returns when called with a T (nothing for void).
template <typename F, typename T>
struct handler_result {
    using type = std::invoke_result_t<F&, T>;
};
template <typename F>
struct handler_result<F, void> {
    using type = std::invoke_result_t<F&>;
};
template <typename F, typename T>
using handler_result_t = typename handler_result<F, T>::type;

// The value type of the future that `then` returns: never a future of a future.
template <typename F, typename T>
using then_value_t = typename future_traits<std::decay_t<handler_result_t<F, T>>>::value_type;

// What a handoff handler returns when called with the whole outcome, and the
// value type of the future that handoff returns.
template <typename F, typename T, typename E>
using handoff_result_t = std::invoke_result_t<F&, const expected<T, E>&>;
template <typename F, typename T, typename E>
using handoff_value_t = typename future_traits<std::decay_t<handoff_result_t<F, T, E>>>::value_type;

template <typename T>
struct type_identity {
    using type = T;
};
template <typename T>
using type_identity_t = typename type_identity<T>::type;

template <typename T, typename E>
expected<T, E> errorFrom(std::exception_ptr error) {
    return expected<T, E>::failure(std::move(error));
}

// Stores the outcome of a future returned by a handler as the result of the
// step that called it.
template <typename T, typename E>
class forwarding final : public continuation<T, E> {
public:
    explicit forwarding(std::shared_ptr<precursor<T, E>> target) : target_(std::move(target)) {}
    void execute(const expected<T, E>& result) override { target_->set(result); }
    void execute(expected<T, E>&& result) override { target_->set(std::move(result)); }

private:
    std::shared_ptr<precursor<T, E>> target_;
};

// One step made by `then`: consumes a T, runs the handler F on the chain's
// executor and is the shared state of its own result R.
template <typename F, typename T, typename R, typename E>
class link final : public continuation<T, E>,
                   public precursor<R, E>,
                   public std::enable_shared_from_this<link<F, T, R, E>> {
public:
    template <typename G>
    link(G&& handler, std::weak_ptr<AbstractExecutor> executor, bool fallback)
        : precursor<R, E>(std::move(executor), fallback), handler_(std::forward<G>(handler)) {}

    void execute(const expected<T, E>& result) override { dispatch(result); }
    void execute(expected<T, E>&& result) override { dispatch(result); }

    // Posts the handler with a copy of the result; false when the executor is
    // gone or refused it.
    bool execute_handler(const expected<T, E>& result, const std::weak_ptr<AbstractExecutor>& executor) {
        std::shared_ptr<AbstractExecutor> target = executor.lock();
        if (!target) return false;
        return target->post([self = this->shared_from_this(), copy = result]() mutable { self->run(copy); });
    }

private:
    using Returned = std::decay_t<handler_result_t<F, T>>;

    // Errors pass down the chain at once, on the calling thread, skipping the handler.
    void dispatch(const expected<T, E>& result) {
        if (!result.hasValue()) {
            this->set(expected<R, E>::failure(result.error()));
            return;
        }
        if (execute_handler(result, this->executor())) return;
        if (this->fallback() && execute_handler(result, executors::Sync::instance())) return;
        this->set(errorFrom<R, E>(std::make_exception_ptr(std::runtime_error(kExecutorShutDownMessage))));
    }

    decltype(auto) invoke(expected<T, E>& result) {
        if constexpr (std::is_void_v<T>) {
            return handler_();
        } else {
            return handler_(std::move(result).value());
        }
    }

    void run(expected<T, E>& result) {
        if constexpr (future_traits<Returned>::is_future) {
            Returned inner;
            try {
                inner = invoke(result);
            } catch (...) {
                this->set(errorFrom<R, E>(std::current_exception()));
                return;
            }
            if (!inner.valid()) {
                this->set(errorFrom<R, E>(std::make_exception_ptr(std::future_error(std::future_errc::no_state))));
                return;
            }
            // The returned future's own cancel function is not taken over.
            inner.state()->setContinuation(
                std::make_shared<forwarding<R, E>>(std::shared_ptr<precursor<R, E>>(this->shared_from_this())));
        } else {
            optional<expected<R, E>> outcome;
            try {
                if constexpr (std::is_void_v<R>) {
                    invoke(result);
                    outcome.emplace();
                } else {
                    outcome.emplace(invoke(result));
                }
            } catch (...) {
                outcome.emplace(errorFrom<R, E>(std::current_exception()));
            }
            this->set(std::move(*outcome));
        }
    }

    F handler_;
};

// A step that hands the whole outcome, value or error, to its handler on an
// executor of its own choosing; the chain goes on from there on that executor.
// It completes whatever happens: when the executor is gone, refuses the work
// or drops it unrun, the step's result is "Async executor is shut down!" (a
// chain with the fallback flag runs a gone or refused one on Sync). The
// handler is released once it has run or been given up, so nothing it holds
// (the owner of the promise upstream, say) outlives the step's end.
template <typename F, typename T, typename R, typename E>
class handoff final : public continuation<T, E>,
                      public precursor<R, E>,
                      public std::enable_shared_from_this<handoff<F, T, R, E>> {
public:
    template <typename G>
    handoff(G&& handler, std::weak_ptr<AbstractExecutor> executor, bool fallback)
        : precursor<R, E>(std::move(executor), fallback), handler_(std::forward<G>(handler)) {}

    void execute(const expected<T, E>& result) override { dispatch(result); }
    void execute(expected<T, E>&& result) override { dispatch(result); }

private:
    using Returned = std::decay_t<handoff_result_t<F, T, E>>;

    // One posted run. Destroyed unrun after the executor took it (a pool that
    // stopped, or went, with it still queued), it gives the step up.
    class job {
    public:
        job(std::shared_ptr<handoff> step, const expected<T, E>& result) : step_(std::move(step)), result_(result) {}
        ~job() {
            if (armed_.load()) step_->abandon();
        }
        job(const job&) = delete;
        job& operator=(const job&) = delete;

        void run() { step_->run(result_); }
        // The executor refused it: the caller decides what comes next.
        void disarm() { armed_.store(false); }

    private:
        const std::shared_ptr<handoff> step_;
        const expected<T, E> result_;
        std::atomic<bool> armed_{true};
    };

    // Running the handler inline instead would put it on the completing
    // thread, under the previous step's lock, while its owner is shutting down.
    void dispatch(const expected<T, E>& result) {
        if (postTo(this->executor(), result)) return;
        if (this->fallback() && postTo(executors::Sync::instance(), result)) return;
        abandon();
    }

    bool postTo(const std::weak_ptr<AbstractExecutor>& executor, const expected<T, E>& result) {
        std::shared_ptr<AbstractExecutor> target = executor.lock();
        if (!target) return false;
        auto pending = std::make_shared<job>(this->shared_from_this(), result);
        bool accepted = false;
        try {
            accepted = target->post([pending] { pending->run(); });
        } catch (...) {
            accepted = false;
        }
        if (!accepted) pending->disarm();
        return accepted;
    }

    // Of a run and a give-up, only the first does anything.
    bool claim() { return !claimed_.exchange(true); }

    void abandon() noexcept {
        if (!claim()) return;
        handler_.reset();
        try {
            this->set(errorFrom<R, E>(std::make_exception_ptr(std::runtime_error(kExecutorShutDownMessage))));
        } catch (...) {
            // Called from the destructor of queued work: nothing could report it.
        }
    }

    void run(const expected<T, E>& result) {
        if (!claim()) return;
        if constexpr (future_traits<Returned>::is_future) {
            Returned inner;
            std::exception_ptr raised;
            try {
                inner = (*handler_)(result);
            } catch (...) {
                raised = std::current_exception();
            }
            handler_.reset();
            if (raised) {
                this->set(errorFrom<R, E>(std::move(raised)));
                return;
            }
            if (!inner.valid()) {
                this->set(errorFrom<R, E>(std::make_exception_ptr(std::future_error(std::future_errc::no_state))));
                return;
            }
            inner.state()->setContinuation(
                std::make_shared<forwarding<R, E>>(std::shared_ptr<precursor<R, E>>(this->shared_from_this())));
        } else {
            optional<expected<R, E>> outcome;
            try {
                if constexpr (std::is_void_v<R>) {
                    (*handler_)(result);
                    outcome.emplace();
                } else {
                    outcome.emplace((*handler_)(result));
                }
            } catch (...) {
                outcome.emplace(errorFrom<R, E>(std::current_exception()));
            }
            handler_.reset();
            this->set(std::move(*outcome));
        }
    }

    optional<F> handler_;
    std::atomic<bool> claimed_{false};
};

}  // namespace details
}  // namespace qrx
