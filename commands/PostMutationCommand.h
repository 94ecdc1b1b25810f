#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "commands/BaseGetCommand.h"
#include "commands/BasePostCommand.h"
#include "commands/commandReplies.h"
#include "transport/http/errorCodes.h"

namespace qrx {

namespace details {
inline constexpr const char kConflictFetchName[] = "Request resource after mutation ID conflict";
inline constexpr int kConflictFetchAttempts = 6;

// Completes with true after the delay, on a timer of the executor (which
// forgets the timer afterwards); at once with false when no timer can be had.
// Its cancel function ends the pause early, with false.
cancellable_future<bool> pauseFor(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay);

inline bool isMutationConflict(const ZErrorInfo& result) {
    return result.status == error_codes::kMutationConflictStatus && result.code == 0;
}

// The cancel of a command that runs in stages (the post, each fetch, each
// pause): a cancel reaches the stage that runs when it comes, and every stage
// tracked after it is cancelled as it starts.
class StagedCancel {
public:
    void cancel();
    bool cancelled() const;
    // Makes `stage` the one a cancel reaches.
    void track(std::function<void()> stage);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> stage_;
};

inline ZErrorInfo cancelledByUser() { return ZErrorInfo(0, error_codes::kCancelled, error_codes::kCancelledMessage); }
}  // namespace details

// A POST that recovers from a mutation-identifier conflict: when the service
// has already applied this mutation and names the resource, that resource is
// fetched and delivered instead. Cancelling the future cancels the post or,
// once the recovery has begun, the recovery ("Cancelled by user").
template <typename R>
class PostMutationCommand : public BasePostCommand<R> {
public:
    using BasePostCommand<R>::BasePostCommand;
    using Result = ZOperationResult<std::shared_ptr<R>>;

    cancellable_future<Result> execute(std::weak_ptr<IZNHttpTransport> transport) const {
        auto stages = std::make_shared<details::StagedCancel>();
        cancellable_future<Result> posted = this->template sendAndParse<R>(transport);
        stages->track(posted.cancelFunction());
        future<Result> recovered = posted.then(
            [executor = this->executor, timeout = this->timeout, transport, stages](Result parsed) -> future<Result> {
                if (details::isMutationConflict(parsed)) {
                    if (stages->cancelled()) return resolvedFuture(Result(details::cancelledByUser()));
                    return fetch(executor, ZUri(parsed.message), timeout, transport, 0, details::kConflictFetchAttempts,
                                 stages);
                }
                return resolvedFuture(requireValue(std::move(parsed)));
            });
        return cancellable_future<Result>(std::move(recovered), [stages] { stages->cancel(); });
    }

    // Fetch `attempt` (from 0) of at most `attempts`; after a failed fetch it
    // waits 50 * n * n ms (n the fetches so far) on a timer and fetches again.
    // The last fetch's result, success or failure, is the result.
    static cancellable_future<Result> getResource(std::weak_ptr<AbstractExecutor> executor, ZUri url,
                                                  std::chrono::milliseconds timeout,
                                                  std::weak_ptr<IZNHttpTransport> transport, int attempt,
                                                  int attempts) {
        auto stages = std::make_shared<details::StagedCancel>();
        return cancellable_future<Result>(
            fetch(std::move(executor), std::move(url), timeout, std::move(transport), attempt, attempts, stages),
            [stages] { stages->cancel(); });
    }

private:
    // A fetch that has succeeded is delivered; after a cancel, a failed fetch
    // or a pause ends the recovery with "Cancelled by user".
    static future<Result> fetch(std::weak_ptr<AbstractExecutor> executor, ZUri url, std::chrono::milliseconds timeout,
                                std::weak_ptr<IZNHttpTransport> transport, int attempt, int attempts,
                                std::shared_ptr<details::StagedCancel> stages) {
        vrtLog(LogLevel::Debug) << "Trying to get resource by URL " << url << ", attempt #" << attempt + 1;
        cancellable_future<Result> fetched =
            BaseGetCommand<R>(executor, details::kConflictFetchName, url, timeout).execute(transport);
        stages->track(fetched.cancelFunction());
        const int fetches = attempt + 1;
        return fetched.then([=](Result result) -> future<Result> {
            if (result.isSuccessful()) return resolvedFuture(std::move(result));
            if (stages->cancelled()) return resolvedFuture(Result(details::cancelledByUser()));
            if (fetches >= attempts) return resolvedFuture(std::move(result));
            cancellable_future<bool> pause =
                details::pauseFor(executor, std::chrono::milliseconds(50 * fetches * fetches));
            stages->track(pause.cancelFunction());
            return pause.then([=](bool paused) -> future<Result> {
                if (stages->cancelled()) return resolvedFuture(Result(details::cancelledByUser()));
                // Without a timer the executor is going away: stop with this failure.
                if (!paused) return resolvedFuture(result);
                return fetch(executor, url, timeout, transport, fetches, attempts, stages);
            });
        });
    }
};

}  // namespace qrx
