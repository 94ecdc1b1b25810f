/*
 * Stands in for an entity and for the service provider in tests of the subscription code. The
 * callbacks record states, events and errors under one mutex and then wake the waiters on one
 * condition variable; a test blocks in a wait method until what it expects is recorded, and reads
 * copies afterwards. The replay position is an atomic outside that mutex. The provider hands out a
 * fixed executor and configuration, and a transport that can be swapped while other threads look
 * it up.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/core/IZSServiceProvider.h"
#include "sync/core/ZSSubscribable.h"

namespace qrx::testing {

// An entity as the subscriptions see it: records what it is told and, like a
// list, takes an event's "id" as its replay position when it may.
class TestSubscriber : public ZSSubscribable {
public:
    struct Event {
        std::string type;
        nlohmann::json event;
        bool recordEventId;
    };

    // The default position of -1 lies below an id of 0, so even a first event with that id moves
    // it.
    explicit TestSubscriber(std::string sid, std::string objectType = "list", int lastEventId = -1)
        : sid_(std::move(sid)), objectType_(std::move(objectType)), lastEventId_(lastEventId) {}

    const std::string& getSid() const override { return sid_; }
    int getLastEventId() const override { return lastEventId_.load(); }
    const std::string& getObjectType() const override { return objectType_; }

    void onSubscriptionUpdated(ZSSubscriptionState state) override {
        std::function<void(ZSSubscriptionState)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            states_.push_back(state);
            // Copied under the mutex and run after its release, so the hook may call states() or
            // another reader here without deadlocking.
            hook = onState;
        }
        changed_.notify_all();
        if (hook) hook(state);
    }
    void onRemoteEvent(const std::string& type, nlohmann::json event, bool recordEventId) override {
        // The position only moves forward: at 5, an event with id 3 leaves it alone and one with
        // id 7 makes it 7. This must run before the event is moved into events_, and whoever sees
        // the event there also finds the position updated.
        if (recordEventId && event.contains("id") && event["id"].get<int>() > lastEventId_.load()) {
            lastEventId_.store(event["id"].get<int>());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({type, std::move(event), recordEventId});
        }
        changed_.notify_all();
    }
    void onSubscriptionError(const ZErrorInfo& error) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(error);
            // Other statuses are just recorded. Once set, removed_ stays set.
            if (error.status == 404) removed_ = true;
        }
        changed_.notify_all();
    }

    // Runs after each state is recorded, with the subscriptions' mutex held.
    std::function<void(ZSSubscriptionState)> onState;

    std::vector<ZSSubscriptionState> states() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }
    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<ZErrorInfo> errors() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    bool removed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return removed_;
    }
    // Searches the whole history, so a state that has come and gone satisfies the wait at once.
    // Returns false on timeout.
    bool waitForState(ZSSubscriptionState state, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (ZSSubscriptionState seen : states_) {
                if (seen == state) return true;
            }
            return false;
        });
    }
    // Counts from construction, not from this call: with 2 events recorded, waiting for 3 needs
    // one more.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }

protected:
    // Before the entity is shared with other threads.
    void setSid(std::string sid) { sid_ = std::move(sid); }

private:
    std::string sid_;
    const std::string objectType_;
    std::atomic<int> lastEventId_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ZSSubscriptionState> states_;
    std::vector<Event> events_;
    std::vector<ZErrorInfo> errors_;
    bool removed_ = false;
};

// A service provider whose transport a test may take away and give back.
class TestServiceProvider : public IZSServiceProvider {
public:
    TestServiceProvider(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZDConfigurationProvider> configuration,
                        std::weak_ptr<IZNHttpTransport> transport)
        : executor_(std::move(executor)), configuration_(std::move(configuration)), transport_(std::move(transport)) {}

    std::shared_ptr<IZDConfigurationProvider> getConfiguration() override { return configuration_; }
    std::weak_ptr<IZNHttpTransport> getTransport() override {
        // Lookups that find no transport count too.
        ++transportLookups;
        std::lock_guard<std::mutex> lock(mutex_);
        return transport_;
    }
    std::weak_ptr<AbstractExecutor> getExecutor() override { return executor_; }

    // An empty pointer takes the transport away. It is held weakly, so the test must keep the
    // transport alive itself.
    void setTransport(std::weak_ptr<IZNHttpTransport> transport) {
        std::lock_guard<std::mutex> lock(mutex_);
        transport_ = std::move(transport);
    }

    std::atomic<int> transportLookups{0};

private:
    const std::weak_ptr<AbstractExecutor> executor_;
    const std::shared_ptr<IZDConfigurationProvider> configuration_;
    std::mutex mutex_;
    std::weak_ptr<IZNHttpTransport> transport_;
};

}  // namespace qrx::testing
