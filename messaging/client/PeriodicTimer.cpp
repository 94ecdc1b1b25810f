/*
 * Repeats a one-shot executor timer: start() stores the handler and arms a wait, and tick() runs
 * the handler, then arms the next. Each arm() takes a new generation number, which tick() compares
 * under the mutex, so a wait overtaken by a stop or restart does nothing.
 */
#include "messaging/client/PeriodicTimer.h"

#include <boost/asio/error.hpp>
#include <utility>

namespace qrx {

PeriodicTimer::PeriodicTimer(std::weak_ptr<AbstractExecutor> executor) : executor_(std::move(executor)) {
    if (auto locked = executor_.lock()) timer_ = locked->createTimer();
}

PeriodicTimer::~PeriodicTimer() {
    running_ = false;
    if (auto timer = timer_.lock()) timer->cancel();
    if (auto executor = executor_.lock()) executor->removeTimer(timer_);
}

void PeriodicTimer::start(Handler handler, std::chrono::nanoseconds period) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
        period_ = period;
        running_ = true;
    }
    arm();
}

void PeriodicTimer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        ++generation_;
    }
    if (auto timer = timer_.lock()) timer->cancel();
}

void PeriodicTimer::arm() {
    auto timer = timer_.lock();
    if (!timer) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    const uint64_t generation = ++generation_;
    timer->expiresFromNow(period_);
    std::weak_ptr<PeriodicTimer> weak = weak_from_this();
    timer->asyncWait([weak, generation](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted) return;
        if (auto self = weak.lock()) self->tick(generation);
    });
}

void PeriodicTimer::tick(uint64_t generation) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || generation != generation_) return;
        // The copy keeps the callable alive even if start() replaces handler_ during the call. The
        // next wait is armed after the handler returns, so a 10 s period with a 2 s handler gives
        // calls about 12 s apart.
        handler = handler_;
    }
    // Without the lock: the handler may stop or restart this timer.
    if (handler) handler();
    arm();
}

}  // namespace qrx
