#pragma once

// Futures and promises. A chain is bound to the executor of its first promise:
// every handler runs there, so it never runs on the thread that produced the
// value unless that executor is Sync.

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/SyncExecutor.h"
#include "foundation/expected.h"
#include "foundation/precursor.h"

namespace qrx {

template <typename T, typename E = std::exception_ptr>
class future {
public:
    using value_type = T;
    using state_type = details::precursor<T, E>;

    future() = default;
    explicit future(std::shared_ptr<state_type> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    const std::shared_ptr<state_type>& state() const { return state_; }

    // Chains a handler that takes the value (nothing for void) and returns a
    // value, nothing or a future; the result is a future of that value. An
    // error skips the handler and passes on; a handler's exception becomes the
    // step's error. A step attached later replaces one attached earlier.
    template <typename F>
    future<details::then_value_t<std::decay_t<F>, T>, E> then(F&& handler) const {
        using Handler = std::decay_t<F>;
        using R = details::then_value_t<Handler, T>;
        auto step = std::make_shared<details::link<Handler, T, R, E>>(
            std::forward<F>(handler), checkedState().executor(), checkedState().fallback());
        state_->setContinuation(step);
        return future<R, E>(std::shared_ptr<details::precursor<R, E>>(std::move(step)));
    }

    // Chains a handler that takes the whole outcome, an expected<T, E> holding
    // the value or the error, and returns a value, nothing or a future; the
    // result is a future of that value, bound to the executor given. The
    // handler is posted there (so it runs inside no call here unless that
    // executor is Sync) and released once it has run. When the executor is
    // gone, refuses the work or drops it unrun, the handler is released
    // without running and the returned future holds "Async executor is shut
    // down!", so a waiter on it always wakes.
    template <typename F>
    future<details::handoff_value_t<std::decay_t<F>, T, E>, E> handoff(std::weak_ptr<AbstractExecutor> executor,
                                                                     F&& handler) const {
        using Handler = std::decay_t<F>;
        using R = details::handoff_value_t<Handler, T, E>;
        auto step = std::make_shared<details::handoff<Handler, T, R, E>>(std::forward<F>(handler), std::move(executor),
                                                                         checkedState().fallback());
        state_->setContinuation(step);
        return future<R, E>(std::shared_ptr<details::precursor<R, E>>(std::move(step)));
    }
    // The same on the thread that completes this future: the handler may run
    // inside this call, or inside the producer's set with its lock held, so it
    // must not touch this future again.
    template <typename F>
    future<details::handoff_value_t<std::decay_t<F>, T, E>, E> handoff(F&& handler) const {
        return handoff(executors::Sync::instance(), std::forward<F>(handler));
    }

    // Blocks until the result is there; a stored error is raised. Never call it
    // on the only worker that could complete the chain.
    T get() const {
        expected<T, E> result = checkedState().wait();
        if constexpr (std::is_void_v<T>) {
            result.rethrowIfError();
        } else {
            return std::move(result).value();
        }
    }

protected:
    state_type& checkedState() const {
        if (!state_) throw std::future_error(std::future_errc::no_state);
        return *state_;
    }

    std::shared_ptr<state_type> state_;
};

// A future that also carries a cancel function chosen by its producer; `then`
// and `handoff` keep it.
template <typename T, typename E = std::exception_ptr>
class cancellable_future : public future<T, E> {
public:
    cancellable_future() = default;
    cancellable_future(future<T, E> base, std::function<void()> cancel)
        : future<T, E>(std::move(base)), cancel_(std::move(cancel)) {}

    template <typename F>
    cancellable_future<details::then_value_t<std::decay_t<F>, T>, E> then(F&& handler) const {
        return {future<T, E>::then(std::forward<F>(handler)), cancel_};
    }

    template <typename F>
    cancellable_future<details::handoff_value_t<std::decay_t<F>, T, E>, E> handoff(
        std::weak_ptr<AbstractExecutor> executor, F&& handler) const {
        return {future<T, E>::handoff(std::move(executor), std::forward<F>(handler)), cancel_};
    }
    template <typename F>
    cancellable_future<details::handoff_value_t<std::decay_t<F>, T, E>, E> handoff(F&& handler) const {
        return {future<T, E>::handoff(std::forward<F>(handler)), cancel_};
    }

    void cancel() const {
        if (cancel_) cancel_();
    }
    const std::function<void()>& cancelFunction() const { return cancel_; }

private:
    std::function<void()> cancel_;
};

// The producer side. Satisfied at most once; destroyed unsatisfied, it stores
// std::future_error(broken_promise) so that waiters wake and handlers are skipped.
template <typename T, typename E = std::exception_ptr>
class promise {
public:
    explicit promise(std::weak_ptr<AbstractExecutor> executor, bool fallback = false)
        : state_(std::make_shared<details::precursor<T, E>>(std::move(executor), fallback)) {}

    promise(promise&& other) noexcept {
        std::lock_guard<std::mutex> lock(other.mutex_);
        state_ = std::move(other.state_);
        satisfied_.store(other.satisfied_.load());
    }
    promise& operator=(promise&& other) noexcept {
        if (this != &other) {
            breakIfUnsatisfied();
            std::scoped_lock lock(mutex_, other.mutex_);
            state_ = std::move(other.state_);
            satisfied_.store(other.satisfied_.load());
        }
        return *this;
    }
    promise(const promise&) = delete;
    promise& operator=(const promise&) = delete;

    ~promise() { breakIfUnsatisfied(); }

    future<T, E> getFuture() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_) throw std::future_error(std::future_errc::no_state);
        return future<T, E>(state_);
    }

    // Raises std::future_error(promise_already_satisfied) on a second call and
    // keeps the first result.
    void set(expected<T, E> result) {
        if (satisfied_.exchange(true)) throw std::future_error(std::future_errc::promise_already_satisfied);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_) throw std::future_error(std::future_errc::no_state);
        state_->set(std::move(result));
    }

    template <typename U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0>
    void setValue(details::type_identity_t<U> value) {
        set(expected<T, E>(std::move(value)));
    }
    template <typename U = T, std::enable_if_t<std::is_void_v<U>, int> = 0>
    void setValue() {
        set(expected<T, E>());
    }
    void setException(E error) { set(expected<T, E>::failure(std::move(error))); }

private:
    void breakIfUnsatisfied() noexcept {
        if (satisfied_.exchange(true)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_) return;
        try {
            state_->set(
                expected<T, E>::failure(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise))));
        } catch (...) {
            // Nothing can report it from a destructor; the waiters stay as they were.
        }
    }

    std::mutex mutex_;
    std::shared_ptr<details::precursor<T, E>> state_;
    std::atomic<bool> satisfied_{false};
};

namespace details {
template <typename T, typename E>
cancellable_future<T, E> completedFuture(expected<T, E> result) {
    promise<T, E> producer(executors::Sync::instance());
    producer.set(std::move(result));
    return cancellable_future<T, E>(producer.getFuture(), [] {});
}
}  // namespace details

// A future that already holds the value; its handlers run inline (on Sync)
// and its cancel function does nothing.
template <typename T, typename E = std::exception_ptr>
cancellable_future<std::decay_t<T>, E> resolvedFuture(T&& value) {
    using V = std::decay_t<T>;
    return details::completedFuture<V, E>(expected<V, E>(std::forward<T>(value)));
}

// A future that already holds the error (an exception object or an exception pointer).
template <typename T, typename E = std::exception_ptr, typename Error>
cancellable_future<T, E> rejectedFuture(const Error& error) {
    if constexpr (std::is_same_v<std::decay_t<Error>, std::exception_ptr>) {
        return details::completedFuture<T, E>(expected<T, E>::failure(error));
    } else {
        return details::completedFuture<T, E>(expected<T, E>::failure(std::make_exception_ptr(error)));
    }
}

}  // namespace qrx
