/*
 * Sends one request through a weakly held transport and asks for another attempt when it fails
 * with a retryable code. An attempt files its pending request and hands the outcome to the
 * response handler, which succeeds, fails or schedules a retry; a retry runs at once or after a
 * timer. The caller's promise is set when the retrier succeeds or fails. pendingMutex guards the
 * pending request, the last error and the stored success, and is released before a cancel
 * function, succeed or fail is called, since these can lead back here.
 */
#include "commands/CommandRetrier.h"

#include <exception>
#include <functional>
#include <utility>

#include "commands/commandReplies.h"
#include "foundation/SyncExecutor.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

constexpr const char kTransportDestroyedMessage[] = "Command aborted: transport is destroyed";
constexpr const char kTimerUnavailableMessage[] = "Command aborted: retry timer is unavailable";

// Only these two codes lead to another attempt; any other failure ends the command the first time
// it occurs.
bool isRetryable(int32_t code) {
    return code == error_codes::kTransportRetryable || code == error_codes::kTransportRetryableLate;
}

// An exception_ptr can be read only by rethrowing it. A null pointer throws nothing and, like an
// exception not derived from std::exception, ends as "unknown error".
std::string describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

}  // namespace

// The base is initialised first and takes a copy of executor, so the later move into the member
// does not leave it empty.
CommandRetrier::CommandRetrier(std::weak_ptr<AbstractExecutor> executor, std::weak_ptr<IZNHttpTransport> transport,
                               std::shared_ptr<ZNHttpRequest> request, std::string name,
                               std::chrono::milliseconds timeout, Clock clock, JitterSource jitterSource)
    : Retrier(executor, std::move(clock), std::move(jitterSource)),
      executor(std::move(executor)),
      transport(std::move(transport)),
      request(std::move(request)),
      name(std::move(name)),
      result(executors::Sync::instance(), false) {
    // this-> matters here: the plain name is the parameter, which has already been moved from.
    vrtLog(LogLevel::Debug) << CommandTag{this->name} << "constructed";
    initialDelay = std::chrono::milliseconds(0);
    firstDelay = std::chrono::milliseconds(2000);
    maxDelay = std::chrono::milliseconds(60000);
    jitter = 0.2f;
    maxAttemptsCount = 0;
    maxAttemptsTime = timeout;
    backoffMode = 1;
}

CommandRetrier::~CommandRetrier() {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "destructed";
}

cancellable_future<CommandRetrier::Result> CommandRetrier::getFuture() {
    // Held weakly, so the cancel function does not keep the retrier alive and does nothing once it
    // is gone. This needs the retrier to be owned by a shared_ptr; otherwise the weak pointer is
    // empty and cancelling has no effect.
    std::weak_ptr<CommandRetrier> weak = weak_from_this();
    return cancellable_future<Result>(result.getFuture(), [weak] {
        if (auto self = weak.lock()) self->cancel();
    });
}

std::chrono::milliseconds CommandRetrier::now() { return Retrier::now(); }

void CommandRetrier::retrierAttempt() {
    // The command may have been cancelled while a retry was waiting; nothing must be sent then.
    if (!inProgress.load()) {
        vrtLog(LogLevel::Debug) << CommandTag{name} << "retrierAttempt: "
                                << "operation has already finished";
        return;
    }
    vrtLog(LogLevel::Debug) << CommandTag{name} << "retrierAttempt";
    // Every attempt sends this same request object, so what an earlier transmission left in it has
    // to be reset first.
    request->resetForResend();

    // Looked up afresh for each attempt, as the transport may disappear during a pause. Its
    // absence goes to fail rather than scheduleRetry, so no further attempt follows.
    std::shared_ptr<IZNHttpTransport> target = transport.lock();
    if (!target) {
        vrtLog(LogLevel::Warning) << CommandTag{name} << "Sending command skipped, transport is shut down. "
                                  << request->url();
        fail(ZErrorInfo(0, error_codes::kCancelled, kTransportDestroyedMessage));
        return;
    }
    vrtLog(LogLevel::Debug) << CommandTag{name} << "Sending command " << request->url();
    cancellable_future<Result> sent = target->sendRequest(request);
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingRequest = sent;
    }
    // Filed before the hand-off is attached: a reply that completes inline finds
    // the request filed and clears it. The reply is handled where it arrives,
    // as the order of replies and cancels posted around them depends on it.
    // Every outcome reaches the retrier, also an exception instead of a result:
    // skipped, it would leave the caller waiting for ever.
    std::weak_ptr<CommandRetrier> weak = weak_from_this();
    // The retrier owns pendingRequest, so a strong pointer here could make the two keep each other
    // alive. Once locked, self holds the retrier until the response is handled.
    sent.handoff([weak](const expected<Result, std::exception_ptr>& outcome) {
        std::shared_ptr<CommandRetrier> self = weak.lock();
        if (!self) return;
        if (outcome.hasValue()) {
            self->handleResponse(outcome.value());
        } else {
            self->handleResponse(Result(ZErrorInfo(0, error_codes::kTransportFailed, describe(outcome.error()))));
        }
    });
    // A cancel that ran between the transmission and its filing could not withdraw it.
    bool orphaned = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Suppose a cancel clears inProgress just before the request is filed: cancelRetrier finds
        // nothing to withdraw, and this test then sees a filed request of a finished command. If
        // the reply has already arrived, pendingRequest is empty and no cancel is needed.
        orphaned = pendingRequest.has_value() && !inProgress.load();
    }
    if (orphaned) sent.cancel();
}

void CommandRetrier::retryOperation(std::chrono::milliseconds delay) {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "retryOperation " << delay.count();
    // A delay of 0 ms sends inline on the calling thread; from 1 ms on, the timer is used.
    if (delay.count() <= 0) {
        retrierAttempt();
        return;
    }
    // When arming fails, no wake-up will come, so both failing cases must end the command
    // themselves or its future would never complete.
    switch (armRetryTimer(weak_from_this(), delay)) {
        case RetryArming::kArmed:
            return;
        case RetryArming::kNoTimer:
            vrtLog(LogLevel::Warning) << CommandTag{name} << "retryOperation "
                                      << "cannot lock timer";
            failUnarmedPause(kTimerUnavailableMessage);
            return;
        case RetryArming::kNotSet:
            vrtLog(LogLevel::Warning) << CommandTag{name} << "retryOperation "
                                      << "timer cannot be set";
            failUnarmedPause("Command aborted: retry timer cannot be set");
            return;
    }
}

void CommandRetrier::retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "retryOperation " << delay.count() << ", error "
                            << error.category().name() << ":" << error.value();
}

void CommandRetrier::retryWaitDropped() {
    // The executor stopped during the pause: its timer is gone as surely as
    // when the pause finds none.
    vrtLog(LogLevel::Warning) << CommandTag{name} << "retryOperation "
                              << "pause dropped by the executor";
    failUnarmedPause(kTimerUnavailableMessage);
}

// Gives the last retryable error as the cause when one is stored; without one, the error carries
// only the reason.
void CommandRetrier::failUnarmedPause(const char* reason) {
    optional<ZErrorInfo> cause;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        cause = lastError;
    }
    fail(cause ? ZErrorInfo(error_codes::kCancelled, reason, *cause) : ZErrorInfo(0, error_codes::kCancelled, reason));
}

void CommandRetrier::cancelRetrier() {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "cancelRetrier";
    // A command may be pausing or have a request in flight, so both the timer and the request are
    // dealt with.
    cancelRetryTimer();
    std::function<void()> withdraw;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        if (pendingRequest) {
            vrtLog(LogLevel::Debug) << CommandTag{name} << "cancel pending request";
            // Only the function is taken out; the request stays filed until handleResponse clears
            // it.
            withdraw = pendingRequest->cancelFunction();
        }
    }
    // Called outside the lock: a transport that completes the request inside its
    // cancel function reaches handleResponse, which takes the lock.
    if (withdraw) withdraw();
}

void CommandRetrier::handleResponse(const Result& reply) {
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Cleared before the inProgress check, so that a reply arriving after the end also leaves
        // no completed request filed.
        pendingRequest.reset();
    }
    if (!inProgress.load()) {
        vrtLog(LogLevel::Debug) << CommandTag{name} << "handleResponse: operation has already finished";
        return;
    }
    vrtLog(LogLevel::Debug) << CommandTag{name} << "handleResponse";
    if (reply.isSuccessful()) {
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            // Stored first because succeed takes no argument: retrierSucceeded picks the reply up
            // from here.
            successfulResult = reply;
        }
        succeed();
        return;
    }
    const bool needRetry = isRetryable(reply.code);
    vrtLog(LogLevel::Debug) << CommandTag{name} << "handleResponse needRetry: " << (needRetry ? 1 : 0);
    if (!needRetry) {
        fail(reply.errorInfo());
        return;
    }
    // Another thread may have cancelled the command since the first check, and no retry should be
    // scheduled then.
    if (!inProgress.load()) return;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Kept for failUnarmedPause, and stored before scheduleRetry so that it is in place if the
        // pause cannot be armed.
        lastError = reply.errorInfo();
    }
    scheduleRetry({}, ZErrorInfo(reply.errorInfo()));
}

void CommandRetrier::retrierSucceeded() {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "retrierSucceeded";
    optional<Result> delivered;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        delivered = std::move(successfulResult);
    }
    // The dereference relies on handleResponse having stored the reply. The promise is set outside
    // the lock, because continuations that run inside this call may come back to the retrier.
    result.set(std::move(*delivered));
}

void CommandRetrier::retrierFailed(const ZErrorInfo& error) {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "retrierFailed";
    result.set(Result(error));
}

}  // namespace qrx
