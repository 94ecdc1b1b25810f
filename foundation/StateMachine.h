#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/stateNames.h"

namespace qrx {

// The state objects of one machine, keyed by state id, and its current id.
// The mutex is recursive so that a state, called while the machine is locked,
// may call back into the same machine on the same thread.
template <typename S>
class StateMachine {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    // The current state object (empty when none is registered under the current
    // id) together with the lock on the machine, released when this goes.
    struct LockedState {
        Lock lock;
        std::shared_ptr<S> state;

        explicit operator bool() const { return static_cast<bool>(state); }
        S* operator->() const { return state.get(); }
    };

    StateMachine() = default;
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;
    virtual ~StateMachine() = default;

    // The first object registered under an id stays.
    void addState(uint32_t id, std::shared_ptr<S> state) {
        Lock lock(mutex_);
        states_.emplace(static_cast<int32_t>(id), std::move(state));
    }

    LockedState lockCurrentState() {
        Lock lock(mutex_);
        std::shared_ptr<S> state = stateFor(currentState());
        return LockedState{std::move(lock), std::move(state)};
    }

    // Readable without the lock.
    int32_t currentState() const { return current_.load(); }

    Lock lock() { return Lock(mutex_); }

    // The caller holds the lock.
    std::shared_ptr<S> stateFor(int32_t id) const {
        auto found = states_.find(id);
        return found == states_.end() ? nullptr : found->second;
    }
    // The caller holds the lock.
    void setCurrentState(int32_t id) { current_.store(id); }

private:
    std::atomic<int32_t> current_{StateNoState};
    std::unordered_map<int32_t, std::shared_ptr<S>> states_;
    std::recursive_mutex mutex_;
};

}  // namespace qrx
