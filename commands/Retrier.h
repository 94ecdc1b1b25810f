#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

#include "foundation/optional.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The retry timing of an operation: how long to wait before each attempt and
// whether the attempt or time budget is spent. It owns no timer and no thread;
// the derived class performs the attempts, arms its own timer and turns the
// verdicts into results.
//
// The end of a run is one atomic decision: of a cancel, a success, a failure
// and a spent budget racing each other, exactly one reaches a verdict slot.
class Retrier {
public:
    // Begins a run; ignored while one is in progress.
    void start();
    // Ends a run in progress with "Cancelled by user".
    void cancel();

protected:
    Retrier();
    // Destroyed only as part of a derived object.
    ~Retrier() = default;
    Retrier(const Retrier&) = delete;
    Retrier& operator=(const Retrier&) = delete;

    // The clock of the time budget.
    virtual std::chrono::milliseconds now() = 0;
    // The steady clock in milliseconds, for now(): a change of the wall clock
    // neither cuts a run short nor lets it run unbounded.
    static std::chrono::milliseconds steadyNow();
    virtual void retrierSucceeded() = 0;
    virtual void retrierFailed(const ZErrorInfo& error) = 0;
    // Performs one attempt now.
    virtual void retrierAttempt() = 0;
    // Arranges for retrierAttempt after the delay.
    virtual void retryOperation(std::chrono::milliseconds delay) = 0;
    // Cancels the pending timer and the pending attempt.
    virtual void cancelRetrier() = 0;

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
    std::minstd_rand random;  // Park and Miller: x <- 48271 x mod (2^31 - 1)
    std::atomic<bool> inProgress{false};
    std::atomic<uint32_t> attemptsCount{0};

private:
    // Claims the end of the run; false when another end claimed it first.
    bool finish();
};

}  // namespace qrx
