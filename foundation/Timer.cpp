#include "foundation/Timer.h"

#include <boost/system/system_error.hpp>

namespace qrx {

Timer::Timer(boost::asio::io_context& ioContext) : timer_(ioContext.get_executor()) {}

Timer::Timer(boost::asio::io_context& ioContext, std::unique_ptr<Backend> backend)
    : timer_(ioContext.get_executor()), backend_(std::move(backend)) {}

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
        timer_.async_wait(std::move(handler));
    }
    outstanding_ = true;
}

std::size_t Timer::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!outstanding_) return 0;
    outstanding_ = false;
    return backend_ ? backend_->cancel() : timer_.cancel();
}

}  // namespace qrx
