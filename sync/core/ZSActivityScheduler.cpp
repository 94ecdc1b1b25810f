/*
 * Keeps waiting, running and finished activities together in one list. schedule appends to it, and
 * both schedule and an activity's end report run the same start pass over it. running_ counts the
 * started activities not yet erased and changes only under the mutex. shutdown swaps the whole
 * list out, so a late report from an activity taken that way finds nothing to erase and leaves the
 * new count alone.
 */
#include "sync/core/ZSActivityScheduler.h"

#include <chrono>
#include <thread>

#include "sync/core/ZSCoreDataActivity.h"

namespace qrx {

ZSActivityScheduler::ZSActivityScheduler(std::shared_ptr<IZSServiceProvider> serviceProvider)
    : serviceProvider_(std::move(serviceProvider)) {}

ZSActivityScheduler::~ZSActivityScheduler() {
    serviceProvider_.reset();
    // The activities' weak pointers to this scheduler no longer lock, so the
    // cancelled ones cannot report back.
    shutdown(0);
}

// Null when there is no provider, as during the destructor; the two getters below answer an empty
// weak pointer then.
std::shared_ptr<IZDConfigurationProvider> ZSActivityScheduler::getConfiguration() {
    return serviceProvider_ ? serviceProvider_->getConfiguration() : nullptr;
}

std::weak_ptr<IZNHttpTransport> ZSActivityScheduler::getTransport() {
    return serviceProvider_ ? serviceProvider_->getTransport() : std::weak_ptr<IZNHttpTransport>();
}

std::weak_ptr<AbstractExecutor> ZSActivityScheduler::getExecutor() {
    return serviceProvider_ ? serviceProvider_->getExecutor() : std::weak_ptr<AbstractExecutor>();
}

void ZSActivityScheduler::onActivityFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count drops by what was erased, not by one per report: if two activities end before the
    // first report gets the mutex, that report subtracts 2 and the second subtracts 0.
    running_.fetch_sub(eraseFinished(activities_));
    startPending();
}

void ZSActivityScheduler::schedule(std::shared_ptr<ZSCoreDataActivity> activity) {
    std::lock_guard<std::mutex> lock(mutex_);
    activities_.push_back(std::move(activity));
    startPending();
}

int ZSActivityScheduler::shutdown(int timeoutMs) {
    ActivityList pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Activities scheduled from here on go to a fresh list, so this call neither waits for
        // them nor abandons them.
        pending.swap(activities_);
        running_.store(0);
    }
    if (pending.empty()) return 0;
    // The wait and the cancels run without the mutex: activities finishing
    // meanwhile report to it, and cancel takes their own mutex first.
    if (timeoutMs <= 0) {
        eraseFinished(pending);
    } else {
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            eraseFinished(pending);
            if (pending.empty()) break;
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // Whole milliseconds, compared strictly: with a timeout of 5, a pass at 5.9 ms counts
            // as 5 and sleeps once more, and one at 6 ms ends the wait.
            if (elapsed.count() > timeoutMs) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (pending.empty()) return 0;
    for (const std::shared_ptr<ZSCoreDataActivity>& activity : pending) {
        activity->abandon();
    }
    return 1;
}

void ZSActivityScheduler::startPending() {
    for (const std::shared_ptr<ZSCoreDataActivity>& activity : activities_) {
        // With 1000 running nothing starts; once 3 are erased the count is 997 and the first 3
        // waiting activities in the list start.
        if (running_.load() >= kMaxRunning) return;
        if (activity->isStarted()) continue;
        running_.fetch_add(1);
        activity->start();
    }
}

int32_t ZSActivityScheduler::eraseFinished(ActivityList& activities) {
    int32_t erased = 0;
    for (auto it = activities.begin(); it != activities.end();) {
        if ((*it)->isFinished()) {
            it = activities.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

}  // namespace qrx
