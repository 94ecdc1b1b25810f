#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include "foundation/AbstractExecutor.h"
#include "foundation/Timer.h"
#include "foundation/ZMStateMachine.h"

namespace qrx {

namespace details {
void logNoTimer();
}  // namespace details

// A state machine that can enter a state for a limited time and then return,
// on a worker of the executor, to the state it came from. Always owned by a
// shared pointer: the timer's handler holds only a weak one, so a machine that
// is gone before its timer fires is never touched.
template <typename S>
class ZMStateMachineTimed : public ZMStateMachine<S>, public std::enable_shared_from_this<ZMStateMachineTimed<S>> {
public:
    // The id is random. Without an executor the machine works but never times out.
    ZMStateMachineTimed(std::weak_ptr<AbstractExecutor> executor, const std::string& name)
        : ZMStateMachine<S>(name, std::string()), executor_(std::move(executor)) {
        if (auto locked = executor_.lock()) {
            timer_ = locked->createTimer();
        } else {
            details::logNoTimer();
        }
    }

    ~ZMStateMachineTimed() override {
        if (auto locked = executor_.lock()) locked->removeTimer(timer_);
    }

    // Enters the state and returns after the duration to the state it was
    // entered from. Entering the state again while in it keeps that earlier
    // state and only restarts the timer.
    void setStateTimed(int32_t state, int64_t milliseconds) {
        auto lock = this->machine().lock();
        const int32_t current = this->currentState();
        if (current != state) returnState_.store(current);
        this->transition(state);
        startTimer(milliseconds);
    }

    // setState, by its older name.
    void setStateAndReturn(int32_t state) { this->setState(state); }

    int32_t returnState() const { return returnState_.load(); }

protected:
    // A plain transition, also one made through a reference to the base: it
    // becomes the state to return to, so a timer still pending never undoes it.
    void enterState(int32_t state) override {
        auto lock = this->machine().lock();
        returnState_.store(state);
        this->transition(state);
    }

private:
    void startTimer(int64_t milliseconds) {
        auto timer = timer_.lock();
        if (!timer) return;
        // A wait that already completed cannot be cancelled any more: its handler
        // recognises itself as stale by the generation.
        const uint64_t generation = ++generation_;
        // Clamped before the multiplication, which would overflow either way; a
        // negative duration is none.
        constexpr int64_t kNanosPerMilli = 1000000;
        constexpr int64_t kLongest = std::numeric_limits<int64_t>::max() / kNanosPerMilli;
        const int64_t clamped = std::clamp<int64_t>(milliseconds, 0, kLongest);
        timer->expiresFromNow(std::chrono::nanoseconds(clamped * kNanosPerMilli));
        std::weak_ptr<ZMStateMachineTimed> weak = this->weak_from_this();
        timer->asyncWait([weak, generation](const boost::system::error_code& error) {
            if (error == boost::asio::error::operation_aborted) return;
            if (auto machine = weak.lock()) machine->timeout(generation);
        });
    }

    void timeout(uint64_t generation) {
        auto lock = this->machine().lock();
        if (generation != generation_) return;
        this->transition(returnState_.load());
    }

    std::atomic<int32_t> returnState_{StateNoState};
    std::weak_ptr<AbstractExecutor> executor_;
    std::weak_ptr<Timer> timer_;
    // Counts the waits started; only the last one may return. Guarded by the machine's lock.
    uint64_t generation_ = 0;
};

}  // namespace qrx
