#include "foundation/Timer.h"

#include <boost/system/system_error.hpp>

namespace qrx {

Timer::Timer(boost::asio::io_context& ioContext) : timer_(ioContext.get_executor()) {}

void Timer::expiresFromNow(std::chrono::nanoseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        timer_.expires_after(duration);
    } catch (const boost::system::system_error& error) {
        throw boost::system::system_error(error.code(), "expires_from_now");
    }
}

void Timer::asyncWait(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    timer_.async_wait(std::move(handler));
    outstanding_ = true;
}

std::size_t Timer::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!outstanding_) return 0;
    outstanding_ = false;
    return timer_.cancel();
}

}  // namespace qrx
