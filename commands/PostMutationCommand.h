#pragma once

#include <chrono>
#include <memory>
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
cancellable_future<bool> pauseFor(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay);

inline bool isMutationConflict(const ZErrorInfo& result) {
    return result.status == error_codes::kMutationConflictStatus && result.code == 0;
}
}  // namespace details

// A POST that recovers from a mutation-identifier conflict: when the service
// has already applied this mutation and names the resource, that resource is
// fetched and delivered instead.
template <typename R>
class PostMutationCommand : public BasePostCommand<R> {
public:
    using BasePostCommand<R>::BasePostCommand;
    using Result = ZOperationResult<std::shared_ptr<R>>;

    cancellable_future<Result> execute(std::weak_ptr<IZNHttpTransport> transport) const {
        return this->template sendAndParse<R>(transport).then([executor = this->executor, timeout = this->timeout,
                                                               transport](Result parsed) -> cancellable_future<Result> {
            if (details::isMutationConflict(parsed)) {
                return getResource(executor, ZUri(parsed.message), timeout, transport, 0,
                                   details::kConflictFetchAttempts);
            }
            return resolvedFuture(requireValue(std::move(parsed)));
        });
    }

    // Fetch `attempt` (from 0) of at most `attempts`; after a failed fetch it
    // waits 50 * n * n ms (n the fetches so far) on a timer and fetches again.
    // The last fetch's result, success or failure, is the result.
    static cancellable_future<Result> getResource(std::weak_ptr<AbstractExecutor> executor, ZUri url,
                                                  std::chrono::milliseconds timeout,
                                                  std::weak_ptr<IZNHttpTransport> transport, int attempt,
                                                  int attempts) {
        vrtLog(LogLevel::Debug) << "Trying to get resource by URL " << url << ", attempt #" << attempt + 1;
        cancellable_future<Result> fetched =
            BaseGetCommand<R>(executor, details::kConflictFetchName, url, timeout).execute(transport);
        const int fetches = attempt + 1;
        if (fetches >= attempts) return fetched;
        return fetched.then([=](Result result) -> cancellable_future<Result> {
            if (result.isSuccessful()) return resolvedFuture(std::move(result));
            return details::pauseFor(executor, std::chrono::milliseconds(50 * fetches * fetches))
                .then([=](bool paused) -> cancellable_future<Result> {
                    // Without a timer the executor is going away: stop with this failure.
                    if (!paused) return resolvedFuture(result);
                    return getResource(executor, url, timeout, transport, fetches, attempts);
                });
        });
    }
};

}  // namespace qrx
