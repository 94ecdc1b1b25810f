#pragma once

#include <functional>
#include <memory>

#include "foundation/AbstractExecutor.h"

namespace qrx::executors {

// Runs every function at once on the calling thread. Chains bound to it run
// their handlers on the thread that completes them.
class Sync : public AbstractExecutor {
public:
    // The one process-wide instance, alive until process exit.
    static std::weak_ptr<AbstractExecutor> instance();

    ~Sync() override = default;

    // A process-wide event loop, made on first use.
    boost::asio::io_context& ioContext() override;
    // Runs the function before returning; an empty function raises std::bad_function_call.
    bool post(std::function<void()> function) override;
    std::weak_ptr<Timer> createTimer() override { return {}; }
    void removeTimer(const std::weak_ptr<Timer>&) override {}
    std::weak_ptr<Strand> createStrand() override { return {}; }
    void removeStrand(const std::weak_ptr<Strand>&) override {}
};

}  // namespace qrx::executors
