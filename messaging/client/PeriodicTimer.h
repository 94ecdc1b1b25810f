#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/AbstractExecutor.h"
#include "foundation/Timer.h"

namespace qrx {

// Calls a handler on the executor once per period until stopped. Always owned
// by a shared pointer: the waits hold only a weak one, so a timer that is gone
// is never called back.
class PeriodicTimer : public std::enable_shared_from_this<PeriodicTimer> {
public:
    using Handler = std::function<void()>;

    explicit PeriodicTimer(std::weak_ptr<AbstractExecutor> executor);
    ~PeriodicTimer();

    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // A second start replaces the handler and the period.
    void start(Handler handler, std::chrono::nanoseconds period);
    void stop();
    bool running() const { return running_.load(); }

private:
    void arm();
    void tick(uint64_t generation);

    std::weak_ptr<AbstractExecutor> executor_;
    std::weak_ptr<Timer> timer_;
    std::mutex mutex_;  // guards the handler, the period and the generation
    Handler handler_;
    std::chrono::nanoseconds period_{0};
    // Counts the waits armed: a wait that completed just as it was re-armed or
    // stopped recognises itself as stale.
    uint64_t generation_ = 0;
    std::atomic<bool> running_{false};
};

}  // namespace qrx
