#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qrx::testing {

// Counts down to zero; waiters give up after a generous timeout so that a
// broken test fails instead of hanging.
class Latch {
public:
    explicit Latch(std::size_t count) : count_(count) {}

    void countDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ > 0 && --count_ == 0) zero_.notify_all();
    }

    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return zero_.wait_for(lock, timeout, [this] { return count_ == 0; });
    }

    // Counts down, then waits for the others.
    bool arriveAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        countDown();
        return wait(timeout);
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    std::size_t count_;
};

}  // namespace qrx::testing
