#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "tests/support/Latch.h"

namespace qrx::testing {

// A pool whose posted functions the test steers: held back and then let go in
// an order of its choosing, or refused with std::bad_alloc. Timers and strands
// are the pool's own and not steered. Needs no VM.
class ControlledExecutor : public AbstractExecutor {
public:
    explicit ControlledExecutor(int32_t threads) : pool_(threads, "ctl") {}
    ~ControlledExecutor() override { pool_.stop(); }

    boost::asio::io_context& ioContext() override { return pool_.ioContext(); }
    bool post(std::function<void()> function) override {
        if (refusing_) throw std::bad_alloc();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (holding_) {
                held_.push_back(std::move(function));
                return true;
            }
        }
        return pool_.post(std::move(function));
    }
    std::weak_ptr<Timer> createTimer() override { return pool_.createTimer(); }
    void removeTimer(const std::weak_ptr<Timer>& timer) override { pool_.removeTimer(timer); }
    std::weak_ptr<Strand> createStrand() override { return pool_.createStrand(); }
    void removeStrand(const std::weak_ptr<Strand>& strand) override { pool_.removeStrand(strand); }

    void stop() { pool_.stop(); }

    // From now on posted functions wait for a release.
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    size_t held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }
    // Runs the held functions on the pool, the last posted first, each after the
    // one before it has returned; then posts go straight to the pool again.
    void releaseLastFirst() {
        for (auto& function : takeHeld()) {
            Latch ran(1);
            pool_.post([&] {
                function();
                ran.countDown();
            });
            ran.wait();
        }
    }
    // Lets the held functions go all at once, the last posted first, to run in
    // parallel on the pool; then posts go straight to the pool again.
    void releaseAllLastFirst() {
        for (auto& function : takeHeld()) pool_.post(std::move(function));
    }

    // While on, post throws std::bad_alloc, as an executor out of memory would.
    void refuse(bool on) { refusing_ = on; }

private:
    std::vector<std::function<void()>> takeHeld() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        std::vector<std::function<void()>> taken(std::make_move_iterator(held_.rbegin()),
                                                 std::make_move_iterator(held_.rend()));
        held_.clear();
        return taken;
    }

    executors::ThreadedExecutor pool_;
    mutable std::mutex mutex_;
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
    std::atomic<bool> refusing_{false};
};

}  // namespace qrx::testing
