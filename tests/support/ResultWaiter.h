/*
 * Attaches a continuation to a future that copies its outcome into a shared state and wakes
 * waiting threads. The test thread then blocks in wait() or polls the state under the same mutex.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "foundation/future.h"
#include "foundation/optional.h"

namespace qrx::testing {

// Catches the outcome of a future (its value or its error) without blocking a
// worker, and counts how often one arrived.
template <typename T>
class ResultWaiter {
public:
    // Owned jointly by the waiter and its continuation, so an outcome that arrives after the
    // waiter is gone still has a place to land.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        optional<T> value;
        std::exception_ptr error;
        int deliveries = 0;
    };

    template <typename Future>
    explicit ResultWaiter(const Future& future) : state_(std::make_shared<State>()) {
        future.state()->setContinuation(std::make_shared<Watch>(state_));
    }

    // The value; fails the test (and returns empty) when none arrives in time.
    optional<T> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        // An outcome that came earlier is returned at once, since the predicate is tested before
        // sleeping. The result is empty after a timeout and also when an error arrived.
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->changed.wait_for(lock, timeout, [&] { return state_->deliveries > 0; });
        return state_->value;
    }
    std::exception_ptr error() {
        // Waits up to the default 30 seconds. wait() has released the mutex when it returns, so it
        // can be locked again here; the pointer stays null if a value came or nothing did.
        wait();
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->error;
    }
    bool arrived() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->deliveries > 0;
    }
    int deliveries() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->deliveries;
    }

private:
    class Watch final : public details::continuation<T, std::exception_ptr> {
    public:
        explicit Watch(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void execute(const expected<T, std::exception_ptr>& outcome) override { record(outcome); }
        // Copies like the overload above, although it could move.
        void execute(expected<T, std::exception_ptr>&& outcome) override { record(outcome); }

    private:
        void record(const expected<T, std::exception_ptr>& outcome) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (outcome.hasValue()) {
                state_->value = outcome.value();
            } else {
                state_->error = outcome.error();
            }
            // Raised under the lock together with the outcome, so a woken thread sees both. A
            // second delivery would show as 2.
            ++state_->deliveries;
            state_->changed.notify_all();
        }
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_;
};

}  // namespace qrx::testing
