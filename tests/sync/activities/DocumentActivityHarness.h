#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "sync/core/ZSRegistry.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/sync/core/TestActivity.h"

namespace qrx::testing {

inline const std::string kServiceAddr = "https://tessel.example.com";
inline const std::string kDocumentsUrl = kServiceAddr + "/v3/Documents";
inline const std::string kDocumentUrl = kDocumentsUrl + "/ET1";

// One call an activity made on its observer or its registry.
struct ActivityCall {
    ActivityCall(std::string name, int activityId) : name(std::move(name)), activityId(activityId) {}

    std::string name;
    int activityId = 0;
    ZErrorInfo error;
    std::string sid;
    optional<std::string> uniqueName;
    std::string url;
    std::string revision;
    int32_t lastEventId = 0;
    optional<int64_t> dateExpires;
    optional<int64_t> dateUpdated;
    nlohmann::json data;
};

class CallLog {
public:
    void add(ActivityCall call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<ActivityCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ActivityCall& call : calls()) out.push_back(call.name);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ActivityCall> calls_;
};

// Records every callback; with throwFromResults each result callback throws
// after it was recorded.
class RecordingDocumentObserver : public IZSDocumentActivityObserver {
public:
    explicit RecordingDocumentObserver(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    bool throwFromResults = false;

    void onErrorOccurred(int id, const ZErrorInfo& error) override {
        ActivityCall call("onErrorOccurred", id);
        call.error = error;
        log_->add(std::move(call));
    }
    void onDocumentOpened(int id, const std::string& sid, const optional<std::string>& uniqueName,
                          const std::string& url, const std::string& revision, int32_t lastEventId,
                          optional<int64_t> dateExpires, optional<int64_t> dateUpdated,
                          const nlohmann::json& data) override {
        ActivityCall call("onDocumentOpened", id);
        call.sid = sid;
        call.uniqueName = uniqueName;
        call.url = url;
        call.revision = revision;
        call.lastEventId = lastEventId;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        call.data = data;
        result(std::move(call));
    }
    void onDocumentUpdated(int id, const std::string& revision, int32_t lastEventId, const nlohmann::json& data,
                           optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override {
        ActivityCall call("onDocumentUpdated", id);
        call.revision = revision;
        call.lastEventId = lastEventId;
        call.data = data;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onDocumentRead(int id, const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                        optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override {
        ActivityCall call("onDocumentRead", id);
        call.data = data;
        call.revision = revision;
        call.lastEventId = lastEventId;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onDocumentRemoved(int id) override { result(ActivityCall("onDocumentRemoved", id)); }
    void onMetadataUpdated(int id, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override {
        ActivityCall call("onMetadataUpdated", id);
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onMutationSucceeded(int id, const nlohmann::json& data, optional<int64_t> dateExpires,
                             optional<int64_t> dateUpdated, const std::string& revision, int32_t lastEventId) override {
        ActivityCall call("onMutationSucceeded", id);
        call.data = data;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        call.revision = revision;
        call.lastEventId = lastEventId;
        result(std::move(call));
    }
    void onMutationNeedsRetry(int id) override { result(ActivityCall("onMutationNeedsRetry", id)); }

private:
    void result(ActivityCall call) {
        log_->add(std::move(call));
        if (throwFromResults) throw std::runtime_error("observer broke");
    }

    const std::shared_ptr<CallLog> log_;
};

// A registry that also records what the activities tell it, into the
// observer's log so that the order of the two shows; it can be made to throw.
class RecordingRegistry : public ZSRegistry {
public:
    explicit RecordingRegistry(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    bool throwOnCreated = false;

    void onEntityCreated(int id, const std::string& sid) override {
        ActivityCall call("onEntityCreated", id);
        call.sid = sid;
        log_->add(std::move(call));
        if (throwOnCreated) throw std::runtime_error("registry broke");
    }
    void onEntityOpened(int id, const std::string& sid) override {
        ActivityCall call("onEntityOpened", id);
        call.sid = sid;
        log_->add(std::move(call));
    }

private:
    const std::shared_ptr<CallLog> log_;
};

inline ZErrorInfo localFailure(const std::string& message) { return ZErrorInfo(0, 1400, message); }

inline void expectError(const ActivityCall& call, const ZErrorInfo& expected) {
    EXPECT_EQ(call.name, "onErrorOccurred");
    EXPECT_EQ(call.error.status, expected.status);
    EXPECT_EQ(call.error.code, expected.code);
    EXPECT_EQ(call.error.message, expected.message);
}

// Document activities on a hand-driven executor against the simulated
// service: nothing runs unless the test runs it.
class DocumentActivityTest : public ::testing::Test {
public:
    using Reply = FakeTesselService::Reply;

    void SetUp() override { configuration->set("QRXDataServiceAddr", kServiceAddr); }

    template <typename Activity, typename... Args>
    std::shared_ptr<Activity> make(Args&&... args) {
        return std::make_shared<Activity>(context, executor, registry, observer, kActivityId,
                                          std::forward<Args>(args)...);
    }

    // Starts the activity and runs everything that follows without time passing.
    void run(const std::shared_ptr<ZSCoreDataActivity>& activity) {
        activity->start();
        executor->runPending();
    }

    // Lets every retry fall due.
    void runRetries() {
        for (int i = 0; i < 20 && executor->nextDeadline(); ++i) {
            executor->advanceToNextDeadline();
            executor->runPending();
        }
    }

    static constexpr int kActivityId = 41;

    LogCapture capture;
    ScopedLogger logger{0};
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>(configuration, service, executor);
    std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>(calls);
    std::shared_ptr<RecordingDocumentObserver> observer = std::make_shared<RecordingDocumentObserver>(calls);
};

}  // namespace qrx::testing
