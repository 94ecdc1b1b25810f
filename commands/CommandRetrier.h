#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "commands/Retrier.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "transport/http/IZNHttpTransport.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

// Carries one messaging-service command from its first transmission to its
// result: the same request is sent again, with growing pauses, while the
// transport fails with one of its retryable codes (6, 7), until the command's
// timeout is spent. Runs once.
class CommandRetrier final : public Retrier, public std::enable_shared_from_this<CommandRetrier> {
public:
    using Response = std::shared_ptr<ZNHttpResponse>;
    using Result = ZOperationResult<Response>;

    // A timeout of 0 or less leaves the run without a time budget. The retry
    // timer comes from the executor. An empty clock or jitter source means the executor's clock or the seeded one.
    CommandRetrier(std::weak_ptr<AbstractExecutor> executor, std::weak_ptr<IZNHttpTransport> transport,
                   std::shared_ptr<ZNHttpRequest> request, std::string name, std::chrono::milliseconds timeout,
                   Clock clock = {}, JitterSource jitterSource = {});
    ~CommandRetrier();

    // Completes on the thread that ends the run. Its cancel function ends the
    // run with "Cancelled by user" and withdraws the request in flight.
    cancellable_future<Result> getFuture();

    // The transport's result of one transmission.
    void handleResponse(const Result& result);

    // The clock of the time budget: by default a steady one, so that a change
    // of the wall clock neither cuts a run short nor stretches it.
    std::chrono::milliseconds now() override;

private:

    void retrierSucceeded() override;
    void retrierFailed(const ZErrorInfo& error) override;
    void retrierAttempt() override;
    void retryOperation(std::chrono::milliseconds delay) override;
    void cancelRetrier() override;
    void retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) override;
    void retryWaitDropped() override;

    // Ends the run when a pause cannot be armed, with the last transport error as cause.
    void failUnarmedPause(const char* reason);

    std::weak_ptr<AbstractExecutor> executor;
    std::weak_ptr<IZNHttpTransport> transport;
    std::shared_ptr<ZNHttpRequest> request;
    std::string name;
    promise<Result> result;
    std::mutex pendingMutex;
    optional<cancellable_future<Result>> pendingRequest;
    // Guarded by pendingMutex: the success that the winning verdict delivers,
    // and the error that caused the latest retry.
    optional<Result> successfulResult;
    optional<ZErrorInfo> lastError;
};

}  // namespace qrx
