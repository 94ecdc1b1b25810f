#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "foundation/AbstractExecutor.h"

namespace qrx::bench {

// Runs what is posted, and what is put on its event loop, when the benchmark
// drains it, on the benchmark's thread: continuations without a pool's
// wake-ups. No timers or strands.
class QueueExecutor final : public AbstractExecutor {
public:
    boost::asio::io_context& ioContext() override { return context_; }
    bool post(std::function<void()> function) override {
        queue_.push_back(std::move(function));
        return true;
    }
    std::weak_ptr<Timer> createTimer() override { return {}; }
    void removeTimer(const std::weak_ptr<Timer>&) override {}
    std::weak_ptr<Strand> createStrand() override { return {}; }
    void removeStrand(const std::weak_ptr<Strand>&) override {}

    void drain() {
        for (;;) {
            while (!queue_.empty()) {
                std::vector<std::function<void()>> running;
                running.swap(queue_);
                for (auto& function : running) function();
            }
            context_.restart();
            if (context_.poll() == 0 && queue_.empty()) return;
        }
    }

private:
    boost::asio::io_context context_;
    std::vector<std::function<void()>> queue_;
};

}  // namespace qrx::bench
