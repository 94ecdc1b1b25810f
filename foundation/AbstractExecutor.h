#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>

namespace qrx {

class Timer;

// Functions posted through one strand never run concurrently with each other.
using Strand = boost::asio::io_context::strand;

// Where asynchronous work runs. Users hold a weak pointer and lock it for each
// use: a failed lock means the executor is gone.
class AbstractExecutor {
public:
    virtual ~AbstractExecutor() = default;

    // The event loop on which this executor's timers and strands are built.
    virtual boost::asio::io_context& ioContext() = 0;
    // Runs the function on this executor; true when it was accepted.
    virtual bool post(std::function<void()> function) = 0;
    // The executor keeps the only strong reference; empty where it has no timers.
    virtual std::weak_ptr<Timer> createTimer() = 0;
    virtual void removeTimer(const std::weak_ptr<Timer>& timer) = 0;
    // The executor keeps the only strong reference; empty where it has no strands.
    virtual std::weak_ptr<Strand> createStrand() = 0;
    virtual void removeStrand(const std::weak_ptr<Strand>& strand) = 0;
    // The clock this executor's timers wait on, in milliseconds: the steady
    // clock of the event loop, unless the executor keeps time of its own.
    virtual std::chrono::milliseconds now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace qrx
