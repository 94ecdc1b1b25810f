/*
 * Forwards the executor interface to a real thread pool and, on the way back from creating a timer
 * or strand, files a weak pointer to it in a list. Tests take copies of these lists and see from
 * an expired entry that the object is gone.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "foundation/Timer.h"

namespace qrx::testing {

// A thread pool that remembers the timers and strands it handed out, so that
// tests can check where work runs and what was handed back. Stopped when it goes.
class RecordingExecutor : public AbstractExecutor {
public:
    explicit RecordingExecutor(int32_t threads) : pool_(threads, "rec") {}
    ~RecordingExecutor() override { pool_.stop(); }

    boost::asio::io_context& ioContext() override { return pool_.ioContext(); }
    bool post(std::function<void()> function) override { return pool_.post(std::move(function)); }
    // The pool creates the timer before remember() takes the lock, so the mutex guards just the
    // lists.
    std::weak_ptr<Timer> createTimer() override { return remember(timers_, pool_.createTimer()); }
    void removeTimer(const std::weak_ptr<Timer>& timer) override { pool_.removeTimer(timer); }
    std::weak_ptr<Strand> createStrand() override { return remember(strands_, pool_.createStrand()); }
    void removeStrand(const std::weak_ptr<Strand>& strand) override { pool_.removeStrand(strand); }

    void stop() { pool_.stop(); }

    // Returns a copy, so the caller can walk it while pool threads go on creating timers. Removal
    // leaves entries in place.
    std::vector<std::weak_ptr<Timer>> timers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timers_;
    }
    std::vector<std::weak_ptr<Strand>> strands() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return strands_;
    }

private:
    // Stores a weak pointer, so recording does not prolong the object's life.
    template <typename T>
    std::weak_ptr<T> remember(std::vector<std::weak_ptr<T>>& list, std::weak_ptr<T> item) {
        std::lock_guard<std::mutex> lock(mutex_);
        list.push_back(item);
        return item;
    }

    executors::ThreadedExecutor pool_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Timer>> timers_;
    std::vector<std::weak_ptr<Strand>> strands_;
};

}  // namespace qrx::testing
