#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/noncopyable.h"

namespace qrx::executors {

// A pool of worker threads that all run one event loop. The owner calls stop()
// from a thread outside the pool before dropping it; destruction alone does
// not stop the pool.
class ThreadedExecutor : public AbstractExecutor, private nonmovable {
public:
    // Workers are named "TE_<index>@<this address><name>", cut to 15 characters.
    // Raises std::system_error "thread constructor failed" when a worker cannot start.
    ThreadedExecutor(int32_t threads, const std::string& name);
    ~ThreadedExecutor() override;

    boost::asio::io_context& ioContext() override;
    // Always queues, never runs the function inside the call (not even on a
    // worker); takes no lock of the executor's own. False once stop() began.
    bool post(std::function<void()> function) override;
    // Empty once stop() began, like the strands.
    std::weak_ptr<Timer> createTimer() override;
    void removeTimer(const std::weak_ptr<Timer>& timer) override;
    std::weak_ptr<Strand> createStrand() override;
    void removeStrand(const std::weak_ptr<Strand>& strand) override;

    // Refuses further work, stops the event loop (queued functions are not
    // run), drops the pending timers without running their handlers, joins the
    // workers and drops the strands. A second call is harmless.
    void stop();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qrx::executors
