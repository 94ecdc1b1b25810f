#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include <boost/system/error_code.hpp>

#include "foundation/AbstractExecutor.h"
#include "foundation/Timer.h"
#include "foundation/optional.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The retry timing of an operation: how long to wait before each attempt and
// whether the attempt or time budget is spent. The derived class performs the
// attempts and turns the verdicts into results; the retry timer's plumbing
// (its timer from the executor, the wait that holds the retrier weakly and
// ignores an aborted or superseded expiry) is here for it to arm and cancel.
//
// The end of a run is one atomic decision: of a cancel, a success, a failure
// and a spent budget racing each other, exactly one reaches a verdict slot.
class Retrier {
public:
    // The clock of the time budget, in milliseconds.
    using Clock = std::function<std::chrono::milliseconds()>;
    // A uniform random integer of the closed range [low, high].
    using JitterSource = std::function<int32_t(int32_t low, int32_t high)>;

    // What armRetryTimer did.
    enum class RetryArming {
        kArmed,
        kNoTimer,  // no executor, or it forgot the timer (it stopped)
        kNotSet,   // the timer refused the expiry
    };

    // Begins a run; ignored while one is in progress.
    void start();
    // Ends a run in progress with "Cancelled by user".
    void cancel();

protected:
    // No retry timer; the steady clock and `random`.
    Retrier();
    // The retry timer comes from the executor. An empty clock means the
    // executor's clock, an empty jitter source draws from `random`.
    explicit Retrier(const std::weak_ptr<AbstractExecutor>& executor, Clock clock = {}, JitterSource jitter = {});
    // Destroyed only as part of a derived object; hands the timer back.
    ~Retrier();
    Retrier(const Retrier&) = delete;
    Retrier& operator=(const Retrier&) = delete;

    // The clock of the time budget: the injected one, else the executor's
    // while it exists, else steadyNow().
    virtual std::chrono::milliseconds now();
    // The steady clock in milliseconds: a change of the wall clock neither
    // cuts a run short nor lets it run unbounded.
    static std::chrono::milliseconds steadyNow();
    virtual void retrierSucceeded() = 0;
    virtual void retrierFailed(const ZErrorInfo& error) = 0;
    // Performs one attempt now.
    virtual void retrierAttempt() = 0;
    // Arranges for retrierAttempt after the delay, usually with armRetryTimer.
    virtual void retryOperation(std::chrono::milliseconds delay) = 0;
    // Cancels the pending timer and the pending attempt; here, the retry timer's wait.
    virtual void cancelRetrier();

    // Sets the retry timer to expire after the delay (0 or less: at the
    // executor's next turn, never inside this call) and waits with a handler
    // that holds `self` (the derived object's weak_from_this()) weakly. The
    // expiry calls retrierAttempt unless the retrier is gone, the wait was
    // aborted, or the timer was re-armed or cancelled since (an expiry
    // already under way then does nothing either). A new arming replaces
    // the wait in progress. A wait that the executor drops unrun while it is
    // still the current one of a run in progress calls retryWaitDropped.
    RetryArming armRetryTimer(std::weak_ptr<Retrier> self, std::chrono::milliseconds delay);
    // After this no earlier arming leads to an attempt.
    void cancelRetryTimer();
    // Every end of a retry timer's wait, before it is acted on, with the delay
    // it was armed for: where a derived class logs it. Does nothing here.
    virtual void retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error);
    // The executor dropped the current wait without running it (it stopped):
    // no attempt will follow, so the run in progress must end here, or what
    // waits for its verdict waits for ever. Cancels the run here; a derived
    // class ends it as it ends a run whose pause has no timer.
    virtual void retryWaitDropped();

    // Another attempt after the next delay (or the override), unless a budget
    // is spent; the cause is the error of the failed attempt.
    void scheduleRetry(optional<std::chrono::milliseconds> delayOverride = {}, optional<ZErrorInfo> cause = {});
    // End a run in progress; on an idle retrier they do nothing.
    void succeed();
    void fail(const ZErrorInfo& error);

    std::chrono::milliseconds nextDelay(optional<std::chrono::milliseconds> delayOverride);

    // Settings, written by derived constructors.
    std::chrono::milliseconds initialDelay{0};
    std::chrono::milliseconds firstDelay{100};
    std::chrono::milliseconds maxDelay{2000};
    float jitter = 0.0f;                               // 0 or less: no jitter
    uint32_t maxAttemptsCount = 0;                     // 0: no limit
    std::chrono::milliseconds maxAttemptsTime{15000};  // 0 or less: no limit
    int32_t backoffMode = 1;                           // 1: Fibonacci growth, otherwise doubling

    // State.
    std::atomic<int64_t> startTime{0};  // now() in ms at the start of the run; 0 while idle
    std::chrono::milliseconds currentDelay{0};
    std::chrono::milliseconds previousDelay{0};
    std::minstd_rand random;  // Park and Miller: x <- 48271 x mod (2^31 - 1); seeded from drawRandom()
    std::atomic<bool> inProgress{false};
    std::atomic<uint32_t> attemptsCount{0};

private:
    class DroppedWait;

    // Claims the end of the run; false when another end claimed it first.
    bool finish();
    int32_t drawJitter(int32_t low, int32_t high);

    const Clock clock_;
    const JitterSource jitterSource_;
    const std::weak_ptr<AbstractExecutor> timerExecutor_;
    const std::weak_ptr<Timer> timer_;
    // Counts armings and cancels: a wait's expiry leads to an attempt only
    // while no later one has happened.
    std::atomic<uint64_t> timerGeneration_{0};
};

}  // namespace qrx
