#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "sync/core/IZSActivityScheduler.h"
#include "sync/core/IZSServiceProvider.h"

namespace qrx {

class ZSCoreDataActivity;

// Runs the activities in scheduling order, at most kMaxRunning at a time, and
// is each activity's context. Lock order: an activity's mutex before this
// scheduler's (activities report their end with their own mutex held), so the
// scheduler never takes an activity mutex while it holds its own.
class ZSActivityScheduler final : public IZSActivityScheduler {
public:
    static constexpr int32_t kMaxRunning = 1000;

    explicit ZSActivityScheduler(std::shared_ptr<IZSServiceProvider> serviceProvider);
    // Abandons every unfinished activity at once.
    ~ZSActivityScheduler() override;

    std::shared_ptr<IZDConfigurationProvider> getConfiguration() override;
    std::weak_ptr<IZNHttpTransport> getTransport() override;
    std::weak_ptr<AbstractExecutor> getExecutor() override;
    // Drops the finished activities and starts waiting ones in their place.
    void onActivityFinished() override;
    void schedule(std::shared_ptr<ZSCoreDataActivity> activity) override;
    // Waits up to the timeout for the activities scheduled so far, then
    // abandons those still unfinished (1) or reports that none were left (0).
    // Activities never started are abandoned without a request. The
    // scheduler stays usable.
    int shutdown(int timeoutMs) override;

    int32_t runningCount() const { return running_.load(); }

private:
    using ActivityList = std::list<std::shared_ptr<ZSCoreDataActivity>>;

    // With the mutex held.
    void startPending();
    static int32_t eraseFinished(ActivityList& activities);

    ActivityList activities_;
    std::atomic<int32_t> running_{0};
    std::mutex mutex_;
    std::shared_ptr<IZSServiceProvider> serviceProvider_;
};

}  // namespace qrx
