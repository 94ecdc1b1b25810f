/*
 * Schedules test work on an executor that is held only weakly, so waiting work does not keep the
 * executor alive. A positive delay goes through runAfter() and a timer, while anything else is
 * posted directly.
 */
#include "tests/support/tessel/runLater.h"

#include <utility>

#include "foundation/Timer.h"

namespace qrx::testing {

bool runAfter(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay,
              std::function<void()> work) {
    std::shared_ptr<AbstractExecutor> running = executor.lock();
    std::shared_ptr<Timer> timer = running ? running->createTimer().lock() : nullptr;
    if (!timer) return false;
    timer->expiresFromNow(delay);
    // The handler names its timer weakly, since an owning pointer inside the timer's own pending
    // handler would form a cycle.
    timer->asyncWait([work = std::move(work), owner = executor,
                      handle = std::weak_ptr<Timer>(timer)](const boost::system::error_code& error) {
        if (error) return;
        work();
        if (std::shared_ptr<AbstractExecutor> executor = owner.lock()) executor->removeTimer(handle);
    });
    return true;
}

void runLater(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay,
              std::function<void()> work) {
    if (delay.count() > 0) {
        runAfter(executor, delay, std::move(work));
    } else if (std::shared_ptr<AbstractExecutor> running = executor.lock()) {
        running->post(std::move(work));
    }
}

}  // namespace qrx::testing
