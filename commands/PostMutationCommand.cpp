#include "commands/PostMutationCommand.h"

#include "foundation/Timer.h"

namespace qrx::details {

cancellable_future<bool> pauseFor(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay) {
    std::shared_ptr<AbstractExecutor> owner = executor.lock();
    std::weak_ptr<Timer> handle = owner ? owner->createTimer() : std::weak_ptr<Timer>();
    std::shared_ptr<Timer> timer = handle.lock();
    if (!timer) return resolvedFuture(false);

    auto done = std::make_shared<promise<bool>>(executors::Sync::instance());
    // Cancelling runs the handler with operation_aborted.
    cancellable_future<bool> paused(done->getFuture(), [handle] {
        if (std::shared_ptr<Timer> armed = handle.lock()) armed->cancel();
    });
    try {
        timer->expiresFromNow(std::chrono::nanoseconds(delay.count() * 1000000));
        // A stopped executor drops the timer with this handler unrun, which breaks
        // the promise: the chain then ends in an error instead of waiting for ever.
        timer->asyncWait([done, executor, handle](const boost::system::error_code& error) {
            if (auto owner = executor.lock()) owner->removeTimer(handle);
            done->setValue(!error);
        });
    } catch (const boost::system::system_error&) {
        owner->removeTimer(handle);
        return resolvedFuture(false);
    }
    return paused;
}

void StagedCancel::cancel() {
    std::function<void()> stage;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        stage = std::move(stage_);
        stage_ = nullptr;
    }
    // Outside the lock: a stage that ends inside its cancel runs the next step,
    // which tracks the next stage.
    if (stage) stage();
}

bool StagedCancel::cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

void StagedCancel::track(std::function<void()> stage) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!cancelled_) {
            stage_ = std::move(stage);
            return;
        }
    }
    if (stage) stage();
}

}  // namespace qrx::details
