#include "commands/Retrier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "foundation/ZLLogLine.h"
#include "foundation/identifiers.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

constexpr uint32_t kRandomModulus = 2147483647u;  // 2^31 - 1

ZLLogLine trace() { return ZLLogLine(logmodule::kZelkor, "Retrier", LogLevel::Trace); }

// From the process's generator, itself seeded from the random device: a retrier
// costs no system call, and a seeded simulation replays its jitter.
uint32_t randomSeed() {
    uint32_t seed = 0;
    try {
        seed = static_cast<uint32_t>(drawRandom() % kRandomModulus);
    } catch (const std::exception&) {
        // Without the device the jitter is merely less random; the seed below still works.
    }
    return seed == 0 ? 1u : seed;
}

// The failure of a spent budget, caused by the last attempt's error when there is one.
ZErrorInfo budgetFailure(int32_t code, const char* message, const optional<ZErrorInfo>& cause) {
    if (cause) return ZErrorInfo(code, message, *cause);
    return ZErrorInfo(0, code, message);
}

int32_t truncateToInt32(float value) {
    constexpr float kMax = 2147483520.0f;  // largest float below 2^31
    if (!(value > -kMax)) return -static_cast<int32_t>(kMax);
    if (value > kMax) return static_cast<int32_t>(kMax);
    return static_cast<int32_t>(value);
}

std::weak_ptr<Timer> timerOf(const std::weak_ptr<AbstractExecutor>& executor) {
    if (std::shared_ptr<AbstractExecutor> strong = executor.lock()) return strong->createTimer();
    return {};
}

// Past about 292 years of nanoseconds the expiry saturates.
std::chrono::nanoseconds timerDuration(std::chrono::milliseconds delay) {
    constexpr int64_t kMaxMilliseconds = std::numeric_limits<int64_t>::max() / 1000000;
    if (delay.count() <= 0) return std::chrono::nanoseconds(0);
    if (delay.count() >= kMaxMilliseconds) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(delay.count() * 1000000);
}

}  // namespace

// Travels with the handler of one wait and outlives it only when the handler
// is destroyed without having run: the executor dropped the wait.
class Retrier::DroppedWait {
public:
    DroppedWait(std::weak_ptr<Retrier> retrier, uint64_t generation)
        : retrier_(std::move(retrier)), generation_(generation) {}
    ~DroppedWait() {
        if (ran_.load()) return;
        std::shared_ptr<Retrier> retrier = retrier_.lock();
        // A re-armed or cancelled wait was replaced, and an idle retrier has no run to end.
        if (!retrier || retrier->timerGeneration_.load() != generation_ || !retrier->inProgress.load()) return;
        retrier->retryWaitDropped();
    }
    DroppedWait(const DroppedWait&) = delete;
    DroppedWait& operator=(const DroppedWait&) = delete;

    void ran() { ran_.store(true); }

private:
    const std::weak_ptr<Retrier> retrier_;
    const uint64_t generation_;
    std::atomic<bool> ran_{false};
};

Retrier::Retrier() : random(randomSeed()) {}

Retrier::Retrier(const std::weak_ptr<AbstractExecutor>& executor, Clock clock, JitterSource jitter)
    : random(randomSeed()),
      clock_(std::move(clock)),
      jitterSource_(std::move(jitter)),
      timerExecutor_(executor),
      timer_(timerOf(executor)) {}

Retrier::~Retrier() {
    if (std::shared_ptr<AbstractExecutor> executor = timerExecutor_.lock()) executor->removeTimer(timer_);
}

std::chrono::milliseconds Retrier::now() {
    if (clock_) return clock_();
    // The budget runs on the clock the retry timer waits on.
    if (std::shared_ptr<AbstractExecutor> executor = timerExecutor_.lock()) return executor->now();
    return steadyNow();
}

void Retrier::cancelRetrier() { cancelRetryTimer(); }

void Retrier::retryWaitEnded(std::chrono::milliseconds, const boost::system::error_code&) {}

void Retrier::retryWaitDropped() { cancel(); }

Retrier::RetryArming Retrier::armRetryTimer(std::weak_ptr<Retrier> self, std::chrono::milliseconds delay) {
    std::shared_ptr<Timer> timer = timer_.lock();
    if (!timer) return RetryArming::kNoTimer;
    const uint64_t generation = ++timerGeneration_;
    try {
        timer->expiresFromNow(timerDuration(delay));
    } catch (const boost::system::system_error&) {
        return RetryArming::kNotSet;
    }
    auto dropped = std::make_shared<DroppedWait>(self, generation);
    timer->asyncWait([self = std::move(self), delay, generation, dropped](const boost::system::error_code& error) {
        dropped->ran();
        std::shared_ptr<Retrier> retrier = self.lock();
        if (!retrier) return;
        retrier->retryWaitEnded(delay, error);
        if (error == boost::asio::error::operation_aborted) return;
        // Expired as it was re-armed or cancelled: the handler was already on its way.
        if (retrier->timerGeneration_.load() != generation) return;
        retrier->retrierAttempt();
    });
    return RetryArming::kArmed;
}

void Retrier::cancelRetryTimer() {
    ++timerGeneration_;
    if (std::shared_ptr<Timer> timer = timer_.lock()) timer->cancel();
}

int32_t Retrier::drawJitter(int32_t low, int32_t high) {
    if (jitterSource_) return jitterSource_(low, high);
    std::uniform_int_distribution<int32_t> distribution(low, high);
    return distribution(random);
}

void Retrier::start() {
    if (inProgress.exchange(true)) {
        trace() << "Retryable operation already in progress";
        return;
    }
    attemptsCount.store(0);
    // A second run grows from the first delay again, as the first run did.
    previousDelay = std::chrono::milliseconds(0);
    trace() << "Starting retryable operation";
    startTime.store(now().count());
    scheduleRetry();
}

std::chrono::milliseconds Retrier::steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::milliseconds Retrier::nextDelay(optional<std::chrono::milliseconds> delayOverride) {
    const uint32_t count = attemptsCount.fetch_add(1);
    trace() << "nextDelay count " << count;
    if (delayOverride) {
        previousDelay = std::chrono::milliseconds(0);
        currentDelay = *delayOverride;
        trace() << "nextDelay(overridden) " << currentDelay.count();
        return *delayOverride;
    }
    if (count == 0) {
        trace() << "nextDelay(initial) " << initialDelay.count();
        return initialDelay;
    }
    if (count == 1) {
        currentDelay = firstDelay;
        trace() << "nextDelay(first) " << currentDelay.count();
        return firstDelay;
    }
    if (currentDelay < maxDelay) {
        std::chrono::milliseconds next;
        if (backoffMode == 1) {
            next = previousDelay + currentDelay;
            previousDelay = currentDelay;
        } else {
            // Computed in double and capped before any integer conversion: a long
            // run with a zero first delay must not overflow the factor.
            const double factor = std::ceil(std::pow(2.0, static_cast<double>(count - 1)));
            const double product = static_cast<double>(firstDelay.count()) * factor;
            constexpr double kLowest = static_cast<double>(std::numeric_limits<int64_t>::min());
            if (product >= static_cast<double>(maxDelay.count())) {
                next = maxDelay;
            } else {
                next = std::chrono::milliseconds(product > kLowest ? static_cast<int64_t>(product)
                                                                   : std::numeric_limits<int64_t>::min());
            }
        }
        currentDelay = next < maxDelay ? next : maxDelay;
    }
    trace() << "nextDelay " << currentDelay.count();
    return currentDelay;
}

void Retrier::scheduleRetry(optional<std::chrono::milliseconds> delayOverride, optional<ZErrorInfo> cause) {
    std::chrono::milliseconds delay = nextDelay(delayOverride);

    if (maxAttemptsCount != 0 && attemptsCount.load() > maxAttemptsCount) {
        trace() << "failing due max attempts count " << maxAttemptsCount << " reached";
        fail(budgetFailure(error_codes::kMaxAttemptsReached, error_codes::kMaxAttemptsMessage, cause));
        return;
    }

    if (jitter > 0.0f) {
        const float spread = jitter * static_cast<float>(delay.count());
        const int32_t a = truncateToInt32(-spread);
        const int32_t b = truncateToInt32(spread);
        // A negative override makes the spread negative; the range stays ordered.
        delay += std::chrono::milliseconds(drawJitter(std::min(a, b), std::max(a, b)));
    }

    if (maxAttemptsTime.count() >= 1 && (now().count() - startTime.load()) + delay.count() > maxAttemptsTime.count()) {
        trace() << "failing due max attempts time " << maxAttemptsTime.count() << " reached";
        fail(budgetFailure(error_codes::kTimeout, error_codes::kTimeExceededMessage, cause));
        return;
    }

    trace() << "actual delay " << delay.count();
    retryOperation(delay);
}

void Retrier::cancel() { fail(ZErrorInfo(0, error_codes::kCancelled, error_codes::kCancelledMessage)); }

void Retrier::succeed() {
    if (finish()) retrierSucceeded();
}

void Retrier::fail(const ZErrorInfo& error) {
    if (finish()) retrierFailed(error);
}

bool Retrier::finish() {
    if (!inProgress.exchange(false)) return false;
    startTime.store(0);
    cancelRetrier();
    return true;
}

}  // namespace qrx
