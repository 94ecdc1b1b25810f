#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "foundation/StateMachine.h"

namespace qrx {

namespace details {
// Every transition line goes out at info level as "Chat VRT" with no instance.
void logStateTransition(const std::string& id, const std::string& name, int32_t from, int32_t to);
void logSameState(const std::string& id, const std::string& name);
void logIncorrectState(const std::string& id, const std::string& name, int32_t state);
// The id unchanged, or a random 5-character text when it is empty.
std::string makeMachineId(const std::string& id);
}  // namespace details

// A named state machine that logs every transition and announces it through a
// signal. Transitions, their state calls and the signal's slots all run on the
// calling thread under the machine's recursive mutex, so any of them may start
// a nested transition, which completes before the outer one goes on.
template <typename S>
class ZMStateMachine {
public:
    // Slots get the previous and the new state id.
    using Signal = boost::signals2::signal<void(int32_t, int32_t)>;
    using LockedState = typename StateMachine<S>::LockedState;

    ZMStateMachine(const std::string& name, const std::string& id) : name_(name), id_(details::makeMachineId(id)) {}
    virtual ~ZMStateMachine() = default;

    ZMStateMachine(const ZMStateMachine&) = delete;
    ZMStateMachine& operator=(const ZMStateMachine&) = delete;

    void addState(uint32_t id, std::shared_ptr<S> state) { machine_.addState(id, std::move(state)); }

    // A repeated or invalid id is logged and ignored. Exceptions from the states
    // or the slots reach the caller with the machine unlocked.
    void setState(int32_t next) { enterState(next); }

    // Owners hand their calls to the current state through this, so that no
    // transition runs in between.
    LockedState lockCurrentState() { return machine_.lockCurrentState(); }
    int32_t currentState() const { return machine_.currentState(); }

    Signal& stateChanged() { return stateChanged_; }
    const std::string& name() const { return name_; }
    const std::string& id() const { return id_; }

protected:
    StateMachine<S>& machine() { return machine_; }

    // Every setState comes here, whatever type the caller holds the machine
    // by, so that a derived machine keeps its own rules on each transition.
    virtual void enterState(int32_t next) { transition(next); }

    // The transition itself.
    void transition(int32_t next) {
        auto lock = machine_.lock();
        const int32_t current = machine_.currentState();
        details::logStateTransition(id_, name_, current, next);
        if (next == current) {
            details::logSameState(id_, name_);
            return;
        }
        if (!isValidState(next)) {
            details::logIncorrectState(id_, name_, next);
            return;
        }
        if (auto leaving = machine_.stateFor(current)) leaving->onExit(next);
        machine_.setCurrentState(next);
        if (auto entering = machine_.stateFor(next)) entering->onEnter(current);
        stateChanged_(current, next);
    }

private:
    Signal stateChanged_;
    StateMachine<S> machine_;
    std::string name_;
    std::string id_;
};

}  // namespace qrx
