#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ZUri.h"
#include "foundation/optional.h"
#include "sync/core/IZSCoreDataActivityContext.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {

inline const std::string kTestUrl = "https://tessel.example.com/v3/Documents";
inline const std::string kTestBody = R"({"purpose":"test","unique_name":"doc"})";

// Waits for a counter that other threads raise.
class Counter {
public:
    void raise() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    int count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    bool waitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int count_ = 0;
};

// A context that counts the finish reports.
class TestContext : public IZSCoreDataActivityContext {
public:
    TestContext(std::shared_ptr<IZDConfigurationProvider> configuration, std::weak_ptr<IZNHttpTransport> transport,
                std::weak_ptr<AbstractExecutor> executor)
        : configuration_(std::move(configuration)), transport_(std::move(transport)), executor_(std::move(executor)) {}

    std::shared_ptr<IZDConfigurationProvider> getConfiguration() override { return configuration_; }
    std::weak_ptr<IZNHttpTransport> getTransport() override { return transport_; }
    std::weak_ptr<AbstractExecutor> getExecutor() override { return executor_; }
    void onActivityFinished() override { finished.raise(); }

    Counter finished;

private:
    std::shared_ptr<IZDConfigurationProvider> configuration_;
    std::weak_ptr<IZNHttpTransport> transport_;
    std::weak_ptr<AbstractExecutor> executor_;
};

// An activity as the real ones are made: it posts a body to one URL, takes
// 201 as success, retries 429 and 502 to 504, and fails on anything else.
class TestActivity : public ZSCoreDataActivity {
public:
    TestActivity(std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
                 int id)
        : ZSCoreDataActivity(std::move(context), std::move(executor), {}, id, "TestActivity") {}

    // Runs in craftRequest before the request is built.
    std::function<void()> beforeCraft;
    bool craftFails = false;
    // Replaces the system clock when set.
    std::function<std::chrono::milliseconds()> clock;
    // Delays above this are recorded but never armed.
    std::chrono::milliseconds armUpTo = std::chrono::hours(1);
    // A derived class that breaks: parseResponse or onError (after recording
    // the error) throws.
    bool parseThrows = false;
    bool errorThrows = false;
    // The arming, counted from 0, that throws as a refusing event loop makes
    // Timer::expiresFromNow do.
    optional<std::size_t> armingThrows;

    struct Scheduled {
        uint32_t attempts;                // attempts made so far in the run
        std::chrono::milliseconds delay;  // without jitter
    };

    std::vector<Scheduled> scheduled() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return scheduled_;
    }
    std::vector<ZErrorInfo> errors() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return errors_;
    }
    std::chrono::milliseconds maxPeriod() const { return maxAttemptsTime; }

    Counter successes;
    Counter errorCount;
    Counter scheduledCount;

    using ZSCoreDataActivity::getConfiguration;

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override {
        if (beforeCraft) beforeCraft();
        if (craftFails) return nullptr;
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, ZUri(kTestUrl), kTestBody, headers);
    }

    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string&) override {
        if (parseThrows) throw std::runtime_error("unexpected reply shape");
        switch (response->statusCode) {
            case 201:
                successes.raise();
                return kSuccess;
            case 429:
            case 502:
            case 503:
            case 504:
                return kRetry;
            default:
                return kFailure;
        }
    }

    void onError(const ZErrorInfo& error) override {
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            errors_.push_back(error);
        }
        errorCount.raise();
        if (errorThrows) throw std::runtime_error("observer broke");
    }

    std::chrono::milliseconds now() override { return clock ? clock() : ZSCoreDataActivity::now(); }

    void retryOperation(std::chrono::milliseconds delay) override {
        std::size_t arming = 0;
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            arming = scheduled_.size();
            scheduled_.push_back({attemptsCount.load(), currentDelay});
        }
        scheduledCount.raise();
        if (armingThrows && *armingThrows == arming) throw std::runtime_error("expires_from_now");
        if (delay <= armUpTo) ZSCoreDataActivity::retryOperation(delay);
    }

private:
    mutable std::mutex recordMutex_;
    std::vector<Scheduled> scheduled_;
    std::vector<ZErrorInfo> errors_;
};

}  // namespace qrx::testing
