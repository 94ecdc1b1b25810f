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
        ZMStateMachine<S>::setState(state);
        startTimer(milliseconds);
    }

    // A plain transition; it also becomes the state to return to, so a timer
    // still pending never undoes it.
    void setState(int32_t state) { setStateAndReturn(state); }
    void setStateAndReturn(int32_t state) {
        auto lock = this->machine().lock();
        returnState_.store(state);
        ZMStateMachine<S>::setState(state);
    }

    int32_t returnState() const { return returnState_.load(); }

private:
    void startTimer(int64_t milliseconds) {
        auto timer = timer_.lock();
        if (!timer) return;
        // A wait that already completed cannot be cancelled any more: its handler
        // recognises itself as stale by the generation.
        const uint64_t generation = ++generation_;
        constexpr int64_t kNanosPerMilli = 1000000;
        constexpr int64_t kLongest = std::numeric_limits<int64_t>::max() / kNanosPerMilli;
        timer->expiresFromNow(std::chrono::nanoseconds(std::min(milliseconds, kLongest) * kNanosPerMilli));
        std::weak_ptr<ZMStateMachineTimed> weak = this->weak_from_this();
        timer->asyncWait([weak, generation](const boost::system::error_code& error) {
            if (error == boost::asio::error::operation_aborted) return;
            if (auto machine = weak.lock()) machine->timeout(generation);
        });
    }

    void timeout(uint64_t generation) {
        auto lock = this->machine().lock();
        if (generation != generation_) return;
        ZMStateMachine<S>::setState(returnState_.load());
    }

    std::atomic<int32_t> returnState_{StateNoState};
    std::weak_ptr<AbstractExecutor> executor_;
    std::weak_ptr<Timer> timer_;
    // Counts the waits started; only the last one may return. Guarded by the machine's lock.
    uint64_t generation_ = 0;
};

}  // namespace qrx
