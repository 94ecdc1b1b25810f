#include "tests/support/ManualExecutor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include <boost/asio/error.hpp>

namespace qrx::testing {

// What the executor shares with its timers' backends and its clock readers;
// nanoseconds of the manual clock throughout.
class ManualExecutor::Core {
public:
    Core() : now_(std::make_shared<std::atomic<int64_t>>(std::chrono::nanoseconds(kStartTime).count())) {}

    const std::shared_ptr<std::atomic<int64_t>>& clock() const { return now_; }
    int64_t now() const { return now_->load(); }

    // A negative duration is a deadline already passed; a huge one saturates.
    int64_t deadlineAfter(std::chrono::nanoseconds duration) const {
        const int64_t start = now();
        if (duration.count() <= 0) return start;
        if (duration.count() > std::numeric_limits<int64_t>::max() - start) return std::numeric_limits<int64_t>::max();
        return start + duration.count();
    }

    bool post(std::function<void()>& function) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        queue_.push_back(std::move(function));
        return true;
    }

    uint64_t newTimerId() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ++timerIds_;
    }

    // False once stopped: the handler stays with the caller, unrun.
    bool arm(uint64_t timer, int64_t deadline, Timer::Handler& handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        waits_.emplace(std::make_pair(deadline, ++sequence_), Wait{timer, std::move(handler)});
        return true;
    }

    // The timer's outstanding waits end with operation_aborted, queued like
    // any work, as the event loop queues a cancelled wait's handler. Once
    // stopped they are handed to `dropped` instead, unrun.
    std::size_t abort(uint64_t timer, std::vector<Timer::Handler>& dropped) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t aborted = 0;
        for (auto it = waits_.begin(); it != waits_.end();) {
            if (it->second.timer != timer) {
                ++it;
                continue;
            }
            ++aborted;
            if (stopped_) {
                dropped.push_back(std::move(it->second.handler));
            } else {
                queue_.push_back([handler = std::move(it->second.handler)] {
                    handler(boost::asio::error::operation_aborted);
                });
            }
            it = waits_.erase(it);
        }
        return aborted;
    }

    std::function<void()> takeQueued() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return {};
        const std::size_t index = picker_ ? picker_(queue_.size()) % queue_.size() : 0;
        std::function<void()> next = std::move(queue_[index]);
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
        return next;
    }

    void setPicker(Picker picker) {
        std::lock_guard<std::mutex> lock(mutex_);
        picker_ = std::move(picker);
    }

    // The waits due at the earliest deadline, if that is by the given one,
    // are queued (success) in the order they were armed, as the event loop
    // queues the handlers of the timers that expired at one tick: a handler
    // that cancels another of them is too late. The clock moves on to that
    // deadline. False when no wait is due.
    bool queueDue(int64_t deadline) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waits_.empty() || waits_.begin()->first.first > deadline) return false;
        const int64_t due = waits_.begin()->first.first;
        moveClockTo(due);
        while (!waits_.empty() && waits_.begin()->first.first == due) {
            queue_.push_back([handler = std::move(waits_.begin()->second.handler)] {
                handler(boost::system::error_code());
            });
            waits_.erase(waits_.begin());
        }
        return true;
    }

    void finishAt(int64_t deadline) {
        std::lock_guard<std::mutex> lock(mutex_);
        moveClockTo(deadline);
    }

    optional<int64_t> nextDeadline() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waits_.empty()) return {};
        return waits_.begin()->first.first;
    }

    std::size_t armedWaits() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_.size();
    }

    bool stopped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

    void stop() {
        std::deque<std::function<void()>> queued;
        std::map<std::pair<int64_t, uint64_t>, Wait> armed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            queued.swap(queue_);
            armed.swap(waits_);
        }
        // Destroyed outside the lock: what they held may post here again (and be refused).
    }

private:
    struct Wait {
        uint64_t timer;
        Timer::Handler handler;
    };

    // The clock never goes back.
    void moveClockTo(int64_t time) {
        if (time > now_->load()) now_->store(time);
    }

    const std::shared_ptr<std::atomic<int64_t>> now_;
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::deque<std::function<void()>> queue_;
    // By deadline, then by the order of arming.
    std::map<std::pair<int64_t, uint64_t>, Wait> waits_;
    uint64_t sequence_ = 0;
    uint64_t timerIds_ = 0;
    Picker picker_;
};

namespace {

// A timer's waits on the manual clock. The Timer's mutex serialises the calls.
// Once the executor stopped, the handlers it will never run are kept until the
// timer goes, as a timer of a stopped event loop keeps them: destroyed inside
// a call of the timer, what they hold could not call back into it.
class ManualTimer final : public Timer::Backend {
public:
    explicit ManualTimer(std::shared_ptr<ManualExecutor::Core> core) : core_(std::move(core)), id_(core_->newTimerId()) {}
    ~ManualTimer() override { core_->abort(id_, dropped_); }

    void expiresFromNow(std::chrono::nanoseconds duration) override {
        core_->abort(id_, dropped_);
        deadline_ = core_->deadlineAfter(duration);
    }
    void asyncWait(Timer::Handler handler) override {
        if (!core_->arm(id_, deadline_, handler)) dropped_.push_back(std::move(handler));
    }
    std::size_t cancel() override { return core_->abort(id_, dropped_); }

private:
    const std::shared_ptr<ManualExecutor::Core> core_;
    const uint64_t id_;
    // Never set: already passed, as with a fresh steady timer.
    int64_t deadline_ = 0;
    std::vector<Timer::Handler> dropped_;
};

template <typename T>
std::weak_ptr<T> keep(std::mutex& mutex, std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> item) {
    std::weak_ptr<T> weak = item;
    std::lock_guard<std::mutex> lock(mutex);
    list.push_back(std::move(item));
    return weak;
}

template <typename T>
void removeFrom(std::mutex& mutex, std::vector<std::shared_ptr<T>>& list, const std::weak_ptr<T>& weak) {
    // Destroyed after the lock is released, when this reference goes.
    std::shared_ptr<T> item = weak.lock();
    if (!item) return;
    std::lock_guard<std::mutex> lock(mutex);
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

ManualExecutor::ManualExecutor() : core_(std::make_shared<Core>()) {}

ManualExecutor::~ManualExecutor() { stop(); }

boost::asio::io_context& ManualExecutor::ioContext() { return ioContext_; }

bool ManualExecutor::post(std::function<void()> function) { return core_->post(function); }

std::weak_ptr<Timer> ManualExecutor::createTimer() {
    return keep(listsMutex_, timers_, std::make_shared<Timer>(ioContext_, std::make_unique<ManualTimer>(core_)));
}

void ManualExecutor::removeTimer(const std::weak_ptr<Timer>& timer) { removeFrom(listsMutex_, timers_, timer); }

std::weak_ptr<Strand> ManualExecutor::createStrand() {
    return keep(listsMutex_, strands_, std::make_shared<Strand>(ioContext_));
}

void ManualExecutor::removeStrand(const std::weak_ptr<Strand>& strand) { removeFrom(listsMutex_, strands_, strand); }

std::size_t ManualExecutor::runPending() { return runUntil(std::chrono::nanoseconds(core_->now())); }

std::size_t ManualExecutor::advance(std::chrono::nanoseconds duration) {
    return runUntil(std::chrono::nanoseconds(core_->deadlineAfter(duration)));
}

bool ManualExecutor::advanceToNextDeadline() {
    optional<int64_t> deadline = core_->nextDeadline();
    if (!deadline) return false;
    runUntil(std::chrono::nanoseconds(*deadline));
    return true;
}

bool ManualExecutor::advancePastEveryDeadline(std::size_t limit) {
    for (std::size_t passed = 0; passed < limit; ++passed) {
        if (!advanceToNextDeadline()) return true;
    }
    runPending();
    return armedWaits() == 0;
}

std::size_t ManualExecutor::runUntil(std::chrono::nanoseconds deadline) {
    std::size_t ran = 0;
    do {
        ran += drain();
    } while (core_->queueDue(deadline.count()));
    core_->finishAt(deadline.count());
    return ran;
}

std::size_t ManualExecutor::drain() {
    std::size_t ran = 0;
    for (;;) {
        if (std::function<void()> next = core_->takeQueued()) {
            next();
            ++ran;
            continue;
        }
        if (core_->stopped()) break;
        // Work posted through the strands waits in the event loop.
        ioContext_.restart();
        const std::size_t polled = ioContext_.poll();
        ran += polled;
        if (polled == 0) break;
    }
    return ran;
}

std::chrono::milliseconds ManualExecutor::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(core_->now()));
}

std::function<std::chrono::milliseconds()> ManualExecutor::clock() const {
    return [now = core_->clock()] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now->load()));
    };
}

optional<std::chrono::milliseconds> ManualExecutor::nextDeadline() const {
    optional<int64_t> deadline = core_->nextDeadline();
    if (!deadline) return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(*deadline));
}

std::size_t ManualExecutor::armedWaits() const { return core_->armedWaits(); }

std::size_t ManualExecutor::timerCount() const {
    std::lock_guard<std::mutex> lock(listsMutex_);
    return timers_.size();
}

void ManualExecutor::setPicker(Picker picker) { core_->setPicker(std::move(picker)); }

void ManualExecutor::stop() {
    core_->stop();
    forgetAll();
}

void ManualExecutor::forgetAll() {
    std::vector<std::shared_ptr<Timer>> timers;
    std::vector<std::shared_ptr<Strand>> strands;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        timers.swap(timers_);
        strands.swap(strands_);
    }
}

}  // namespace qrx::testing
