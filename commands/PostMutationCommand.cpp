#include "commands/PostMutationCommand.h"

#include "foundation/Timer.h"

namespace qrx::details {

cancellable_future<bool> pauseFor(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay) {
    std::shared_ptr<AbstractExecutor> owner = executor.lock();
    std::weak_ptr<Timer> handle = owner ? owner->createTimer() : std::weak_ptr<Timer>();
    std::shared_ptr<Timer> timer = handle.lock();
    if (!timer) return resolvedFuture(false);

    auto done = std::make_shared<promise<bool>>(executors::Sync::instance());
    cancellable_future<bool> paused(done->getFuture(), [] {});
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

}  // namespace qrx::details
