#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

namespace qrx {

// A steady-clock deadline on an executor's event loop. Every operation holds
// the timer's mutex, so a handler on one worker and a caller on another may arm
// and cancel the same timer.
class Timer {
public:
    using Handler = std::function<void(const boost::system::error_code&)>;

    // Runs a timer's waits on a clock other than the event loop's steady one
    // (a test's hand-driven clock). Called with the timer's mutex held; its
    // destruction aborts the waits still outstanding.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void expiresFromNow(std::chrono::nanoseconds duration) = 0;
        virtual void asyncWait(Handler handler) = 0;
        virtual std::size_t cancel() = 0;
    };

    explicit Timer(boost::asio::io_context& ioContext);
    // Waits go to the backend; the event loop's timer stays unused.
    Timer(boost::asio::io_context& ioContext, std::unique_ptr<Backend> backend);
    // Destroying the asio timer cancels its outstanding waits. On a stopped
    // loop their handlers would never run, and would live on until the loop
    // itself is destroyed: they are let go here, so that whoever a handler
    // keeps waiting can learn that the wait is over (a stopping executor
    // destroys its timers).
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Setting the expiry aborts a wait in progress (its handler gets operation_aborted).
    // Raises boost::system::system_error "expires_from_now" when the event loop refuses.
    void expiresFromNow(std::chrono::nanoseconds duration);
    // The handler runs later on a worker of the event loop: success when the
    // expiry passed, operation_aborted when cancelled.
    void asyncWait(Handler handler);
    // The number of waits cancelled; 0 when none was outstanding.
    std::size_t cancel();

private:
    class Wait;

    std::mutex mutex_;
    boost::asio::io_context& ioContext_;
    boost::asio::steady_timer timer_;
    // The event loop's waits not yet ended, to let their handlers go.
    std::vector<std::weak_ptr<Wait>> waits_;
    std::unique_ptr<Backend> backend_;
    bool outstanding_ = false;
};

}  // namespace qrx
