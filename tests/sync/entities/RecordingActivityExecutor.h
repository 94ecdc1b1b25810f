/*
 * Wraps a ZSCoreDataService and keeps a list of the activities that pass through it. execute
 * stores the activity and then forwards it, while the remaining calls go straight to the service,
 * so ids, registry and scheduler are the service's own.
 */
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "sync/core/ZSCoreDataService.h"
#include "sync/core/ZSRegistry.h"
#include "sync/core/ZSServiceProvider.h"

namespace qrx::testing {

// The sync client's activity executor, remembering every activity an entity
// handed to it, in order.
class RecordingActivityExecutor : public IZSActivityExecutor {
public:
    RecordingActivityExecutor(std::shared_ptr<IZSServiceProvider> provider, std::shared_ptr<ZSRegistry> registry)
        : service_(std::make_shared<ZSCoreDataService>(std::move(provider), std::move(registry))) {}

    void execute(std::shared_ptr<ZSCoreDataActivity> activity) override {
        {
            // The activity is listed before it can run, and the lock is released before the
            // service is called, so an activity that leads to another execute does not deadlock.
            // The list shares ownership and keeps finished activities alive.
            std::lock_guard<std::mutex> lock(mutex_);
            executed_.push_back(activity);
        }
        service_->execute(std::move(activity));
    }
    int shutdown(int timeoutMs) override { return service_->shutdown(timeoutMs); }
    std::shared_ptr<ZSRegistry> getRegistry() override { return service_->getRegistry(); }
    std::shared_ptr<ZSActivityScheduler> getScheduler() override { return service_->getScheduler(); }
    int nextActivityId() override { return service_->nextActivityId(); }
    std::weak_ptr<AbstractExecutor> getExecutor() override { return service_->getExecutor(); }

    std::vector<std::shared_ptr<ZSCoreDataActivity>> executed() const {
        // Returns a copy, so a test can inspect it while more activities are being added.
        std::lock_guard<std::mutex> lock(mutex_);
        return executed_;
    }

private:
    const std::shared_ptr<ZSCoreDataService> service_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ZSCoreDataActivity>> executed_;
};

}  // namespace qrx::testing
