/*
 * Arms and cancels one deadline, on the asio timer or on the backend given at construction. An
 * asio handler sits in a shared Wait that the queued completion owns and the timer only observes.
 * Completion and teardown may both reach for the handler; whichever takes it first leaves nothing
 * for the other, so it runs at most once.
 */
#include "foundation/Timer.h"

#include <algorithm>
#include <utility>

#include <boost/system/system_error.hpp>

namespace qrx {

// A handler given to the event loop, held until the wait ends or the timer
// lets it go; whichever comes first takes it.
class Timer::Wait {
public:
    explicit Wait(Handler handler) : handler_(std::move(handler)) {}

    void end(const boost::system::error_code& error) {
        // take() has released the Wait's mutex before the handler runs. An empty result, after
        // release() or from an empty handler, makes the completion a no-op.
        if (Handler handler = take()) handler(error);
    }
    // Destroyed here, outside the lock: what it holds may call back into timers.
    void release() { take(); }

private:
    Handler take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(handler_, nullptr);
    }

    std::mutex mutex_;
    Handler handler_;
};

Timer::Timer(boost::asio::io_context& ioContext) : ioContext_(ioContext), timer_(ioContext.get_executor()) {}

Timer::Timer(boost::asio::io_context& ioContext, std::unique_ptr<Backend> backend)
    : ioContext_(ioContext), timer_(ioContext.get_executor()), backend_(std::move(backend)) {}

Timer::~Timer() {
    if (!ioContext_.stopped()) return;
    for (const std::weak_ptr<Wait>& weak : waits_) {
        if (std::shared_ptr<Wait> wait = weak.lock()) wait->release();
    }
}

void Timer::expiresFromNow(std::chrono::nanoseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (backend_) {
        backend_->expiresFromNow(duration);
        return;
    }
    try {
        timer_.expires_after(duration);
    } catch (const boost::system::system_error& error) {
        throw boost::system::system_error(error.code(), "expires_from_now");
    }
}

void Timer::asyncWait(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (backend_) {
        backend_->asyncWait(std::move(handler));
    } else {
        // Drops entries whose completion is gone, so a timer armed over and over does not grow the
        // list.
        waits_.erase(std::remove_if(waits_.begin(), waits_.end(),
                                    [](const std::weak_ptr<Wait>& wait) { return wait.expired(); }),
                     waits_.end());
        auto wait = std::make_shared<Wait>(std::move(handler));
        waits_.push_back(wait);
        // From here the completion holds the only lasting strong reference, so the weak entry
        // expires with it.
        timer_.async_wait([wait](const boost::system::error_code& error) { wait->end(error); });
    }
    outstanding_ = true;
}

std::size_t Timer::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag stays set when a wait ends by itself; cancel() then still asks the timer, which
    // counts 0.
    if (!outstanding_) return 0;
    outstanding_ = false;
    return backend_ ? backend_->cancel() : timer_.cancel();
}

}  // namespace qrx
