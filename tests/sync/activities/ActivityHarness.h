/*
 * Runs a single activity step by step and keeps a record of what it reports, for tests to compare
 * with what they expect. An activity built by make() gets a recording observer and a recording
 * registry, and both turn callbacks into ActivityCall entries in one shared CallLog, so the log
 * shows the order across the two. A test sets any throw flags first, calls run(), then
 * runRetries() if time has to pass, and finally reads the log. The executor is driven by the test,
 * so callbacks that depend on it wait for those calls.
 */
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

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/activities/ZSItemQueryResult.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/core/ZSRegistry.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/sync/core/TestActivity.h"

namespace qrx::testing {

inline const std::string kServiceAddr = "https://tessel.example.com";

// One call an activity made on its observer or its registry.
struct ActivityCall {
    // Only the name and the id are required. A callback fills in the fields it has values for and
    // leaves the others at their defaults, so the name tells which fields mean something.
    ActivityCall(std::string name, int activityId) : name(std::move(name)), activityId(activityId) {}

    std::string name;
    int activityId = 0;
    ZErrorInfo error;
    // The object's sid when something is opened or created, but the message's sid for
    // onMessagePublished.
    std::string sid;
    optional<std::string> uniqueName;
    // The object's own URL for the opened callbacks, and the item's URL for the calls about one
    // item.
    std::string url;
    std::string revision;
    int32_t lastEventId = 0;
    // Empty both when the callback has no such date and when it was passed none. The log does not
    // tell these two cases apart.
    optional<int64_t> dateExpires;
    optional<int64_t> dateUpdated;
    nlohmann::json data;
    // Lists and maps.
    std::string itemsUrl;
    std::string contextUrl;
    // Filled by onCollectionOpened only if the collection came with a context, but in every case
    // by the fetched and updated callbacks.
    optional<nlohmann::json> context;
    optional<std::string> purpose;
    IZSCollectionActivityObserver::Items items;
    ZSItemId itemId;
    // Ascending is also the default for calls that have no order, so this is worth checking only
    // for onCollectionItemsQueried.
    ZSQueryOrder order = ZSQueryOrder::Ascending;
    optional<std::string> previousToken;
    optional<std::string> nextToken;
};

// The list that observer and registry append to. A mutex guards it, so calls may be added from one
// thread while another reads them.
class CallLog {
public:
    void add(ActivityCall call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Returns a copy made under the lock. A test can go through it while more calls arrive, but
    // has to ask again to see them.
    std::vector<ActivityCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Goes through calls() and takes no lock of its own, because the mutex is not recursive
        // and locking it twice on one thread would not work.
        for (const ActivityCall& call : calls()) out.push_back(call.name);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ActivityCall> calls_;
};

// Records every callback of the document, stream and collection activities
// and, as the stream does, resolves a publish's promise with what it was told.
// With throwFromResults each result callback throws after it was recorded,
// with throwFromErrors onErrorOccurred does.
class RecordingObserver : public IZSDocumentActivityObserver,
                          public IZSStreamActivityObserver,
                          public IZSCollectionActivityObserver {
public:
    explicit RecordingObserver(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    // Both flags are read at the moment of each callback, so a test can switch them between two
    // steps of the same activity.
    bool throwFromResults = false;
    bool throwFromErrors = false;
    // The messages URL of each onStreamOpened, in order.
    std::vector<std::string> messagesUrls;

    // Does not go through result(), since errors obey throwFromErrors and not throwFromResults. A
    // test can thus break the result callback and still see the error report that follows, if
    // there is one.
    void onErrorOccurred(int id, const ZErrorInfo& error) override {
        ActivityCall call("onErrorOccurred", id);
        call.error = error;
        log_->add(std::move(call));
        if (throwFromErrors) throw std::runtime_error("observer broke");
    }
    // Both families.
    void onMetadataUpdated(int id, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override {
        ActivityCall call("onMetadataUpdated", id);
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onMutationNeedsRetry(int id) override { result(ActivityCall("onMutationNeedsRetry", id)); }

    // Documents.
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
        // The two dates have the same type, so swapping them would still compile. Their order
        // relative to the other parameters also differs between callbacks, so match them by name
        // when adding one.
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
    // The document form of this callback. The collection form further down logs the same name but
    // also fills itemId and url.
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

    // Streams.
    void onStreamOpened(int id, const std::string& sid, const optional<std::string>& uniqueName, const std::string& url,
                        const std::string& messagesUrl, optional<int64_t> dateExpires) override {
        ActivityCall call("onStreamOpened", id);
        call.sid = sid;
        call.uniqueName = uniqueName;
        call.url = url;
        call.dateExpires = dateExpires;
        // Stored before result() is called, because result() may throw and the URL would then be
        // missing although the call is in the log.
        messagesUrls.push_back(messagesUrl);
        result(std::move(call));
    }
    void onMessagePublished(int id, const std::string& messageSid, const nlohmann::json& data,
                            PublishPromise& promise) override {
        ActivityCall call("onMessagePublished", id);
        call.sid = messageSid;
        call.data = data;
        // Recorded first, so that a second report shows even though it throws.
        log_->add(std::move(call));
        // The promise gets its value before the throw below, so whoever waits for it is answered
        // even when the observer is told to break. Calling result() here would throw too early and
        // leave the promise unset.
        promise.setValue(ZSOperationResult<std::string>::fromValue(messageSid));
        if (throwFromResults) throw std::runtime_error("observer broke");
    }
    void onStreamRemoved(int id) override { result(ActivityCall("onStreamRemoved", id)); }
    // The stream form has no update date, so dateUpdated stays empty. It logs the same name as the
    // form with two dates.
    void onMetadataUpdated(int id, optional<int64_t> dateExpires) override {
        ActivityCall call("onMetadataUpdated", id);
        call.dateExpires = dateExpires;
        result(std::move(call));
    }
    void onOutOfBandError(PublishPromise& promise, const ZErrorInfo& error) override {
        // This callback is given no activity id, so 0 is recorded in its place. Neither throw flag
        // applies to it.
        ActivityCall call("onOutOfBandError", 0);
        call.error = error;
        log_->add(std::move(call));
        // The promise is resolved with the same error that was logged, so a test can check the log
        // and the publisher's result against one value.
        promise.setValue(ZSOperationResult<std::string>::fromError(error));
    }

    // Lists and maps.
    void onCollectionOpened(int id, const std::string& sid, const optional<std::string>& uniqueName,
                            const std::string& url, const std::string& itemsUrl, const std::string& contextUrl,
                            const optional<nlohmann::json>& context, const std::string& revision,
                            const optional<std::string>& purpose, int32_t lastEventId, const Items& items,
                            optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override {
        ActivityCall call("onCollectionOpened", id);
        call.sid = sid;
        call.uniqueName = uniqueName;
        call.url = url;
        call.itemsUrl = itemsUrl;
        call.contextUrl = contextUrl;
        call.context = context;
        call.revision = revision;
        call.purpose = purpose;
        call.lastEventId = lastEventId;
        call.items = items;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onCollectionItemAdded(int id, const ZSItemId& itemId, const std::string& itemUrl, const nlohmann::json& data,
                               const std::string& revision, int32_t lastEventId, optional<int64_t> dateExpires,
                               optional<int64_t> dateUpdated) override {
        // The added and updated callbacks and the collection's onMutationSucceeded carry the same
        // values, so itemCall() fills the entry for all three and only the name differs.
        result(itemCall("onCollectionItemAdded", id, itemId, itemUrl, data, revision, lastEventId, dateExpires,
                        dateUpdated));
    }
    void onCollectionItemUpdated(int id, const ZSItemId& itemId, const std::string& itemUrl, const nlohmann::json& data,
                                 const std::string& revision, int32_t lastEventId, optional<int64_t> dateExpires,
                                 optional<int64_t> dateUpdated) override {
        result(itemCall("onCollectionItemUpdated", id, itemId, itemUrl, data, revision, lastEventId, dateExpires,
                        dateUpdated));
    }
    void onCollectionItemRemoved(int id, const ZSItemId& itemId, int32_t lastEventId,
                                 optional<int64_t> dateUpdated) override {
        // A removal brings no revision, URL or data, so those fields keep their defaults.
        ActivityCall call("onCollectionItemRemoved", id);
        call.itemId = itemId;
        call.lastEventId = lastEventId;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onCollectionItemMetadataUpdated(int id, const ZSItemId& itemId, optional<int64_t> dateExpires,
                                         optional<int64_t> dateUpdated) override {
        ActivityCall call("onCollectionItemMetadataUpdated", id);
        call.itemId = itemId;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onCollectionContextFetched(int id, const nlohmann::json& context, const std::string& revision,
                                    int32_t lastEventId) override {
        ActivityCall call("onCollectionContextFetched", id);
        // Stored in an optional, so a test has to unwrap the context before comparing it with
        // plain JSON.
        call.context = context;
        call.revision = revision;
        call.lastEventId = lastEventId;
        result(std::move(call));
    }
    void onCollectionContextUpdated(int id, const nlohmann::json& context, const std::string& revision,
                                    int32_t lastEventId, optional<int64_t> dateUpdated) override {
        ActivityCall call("onCollectionContextUpdated", id);
        call.context = context;
        call.revision = revision;
        call.lastEventId = lastEventId;
        call.dateUpdated = dateUpdated;
        result(std::move(call));
    }
    void onCollectionItemsQueried(int id, const Items& items, ZSQueryOrder order,
                                  const optional<std::string>& previousToken,
                                  const optional<std::string>& nextToken) override {
        ActivityCall call("onCollectionItemsQueried", id);
        call.items = items;
        call.order = order;
        call.previousToken = previousToken;
        call.nextToken = nextToken;
        result(std::move(call));
    }
    void onCollectionRemoved(int id) override { result(ActivityCall("onCollectionRemoved", id)); }
    void onCollectionItemAddConflictOccurred(int id, const std::string& itemUrl) override {
        ActivityCall call("onCollectionItemAddConflictOccurred", id);
        // The conflict reports only the URL of the item already there, so itemId keeps its default
        // value here.
        call.url = itemUrl;
        result(std::move(call));
    }
    void onMutationSucceeded(int id, const ZSItemId& itemId, const std::string& itemUrl, const nlohmann::json& data,
                             const std::string& revision, int32_t lastEventId, optional<int64_t> dateExpires,
                             optional<int64_t> dateUpdated) override {
        result(itemCall("onMutationSucceeded", id, itemId, itemUrl, data, revision, lastEventId, dateExpires,
                        dateUpdated));
    }

private:
    static ActivityCall itemCall(std::string name, int id, const ZSItemId& itemId, const std::string& itemUrl,
                                 const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                                 optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
        // Static because it only builds the entry. Logging and throwing are left to result(),
        // which keeps that order the same for every caller.
        ActivityCall call(std::move(name), id);
        call.itemId = itemId;
        call.url = itemUrl;
        call.data = data;
        call.revision = revision;
        call.lastEventId = lastEventId;
        call.dateExpires = dateExpires;
        call.dateUpdated = dateUpdated;
        return call;
    }

    // The common end of the result callbacks. The entry is logged before the throw, so a test can
    // see that a callback was reached even if it broke, and can count how often it was tried.
    void result(ActivityCall call) {
        log_->add(std::move(call));
        if (throwFromResults) throw std::runtime_error("observer broke");
    }

    // Shared with the fixture and the registry, and const so that the observer cannot be moved to
    // another log halfway through a test.
    const std::shared_ptr<CallLog> log_;
};

// A registry that also records what the activities tell it, into the
// observer's log so that the order of the two shows; it can be made to throw.
class RecordingRegistry : public ZSRegistry {
public:
    explicit RecordingRegistry(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    // One flag per callback, so a test can let the creation pass and break only the opening, or
    // the other way round.
    bool throwOnCreated = false;
    bool throwOnOpened = false;

    // Logs the call and does not pass it on to the base class, so the log is the only place where
    // it leaves a trace.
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
        if (throwOnOpened) throw std::runtime_error("registry broke");
    }

private:
    const std::shared_ptr<CallLog> log_;
};

// The two numbers are fixed and only the message varies, so a test that expects such a failure
// names just its text.
inline ZErrorInfo localFailure(const std::string& message) { return ZErrorInfo(0, 1400, message); }

// Compares field by field with non-fatal checks, so one run shows each field that differs. The
// activity id is not compared.
inline void expectError(const ActivityCall& call, const ZErrorInfo& expected) {
    EXPECT_EQ(call.name, "onErrorOccurred");
    EXPECT_EQ(call.error.status, expected.status);
    EXPECT_EQ(call.error.code, expected.code);
    EXPECT_EQ(call.error.message, expected.message);
}

// Activities on a hand-driven executor against the simulated service: nothing
// runs unless the test runs it.
class ActivityTest : public ::testing::Test {
public:
    using Reply = FakeTesselService::Reply;

    // gtest calls this after the members are built and before the test body. The context already
    // holds the configuration by then and shares the same object, so the address is in place
    // before a test makes its activity.
    void SetUp() override { configuration->set("QRXDataServiceAddr", kServiceAddr); }

    template <typename Activity, typename... Args>
    std::shared_ptr<Activity> make(Args&&... args) {
        // The first five arguments are the same for each activity type, and the caller's own
        // follow them. Every activity made here has the id 41, so two of them in one test cannot
        // be told apart in the log by id.
        return std::make_shared<Activity>(context, executor, registry, observer, kActivityId,
                                          std::forward<Args>(args)...);
    }

    // Starts the activity and runs everything that follows without time passing.
    void run(const std::shared_ptr<ZSCoreDataActivity>& activity) {
        activity->start();
        // Runs what is due now and leaves the clock alone, so a retry that waits for a deadline
        // stays pending until runRetries().
        executor->runPending();
    }

    // Lets every retry fall due.
    void runRetries() {
        // Stops when no deadline is left. The limit of 20 ends the loop for an activity that keeps
        // arming new timers, which would otherwise hang the test.
        for (int i = 0; i < 20 && executor->nextDeadline(); ++i) {
            executor->advanceToNextDeadline();
            // Runs what the deadline released before looking for the next one, since that work may
            // arm the following retry.
            executor->runPending();
        }
    }

    static constexpr int kActivityId = 41;

    LogCapture capture;
    ScopedLogger logger{0};
    // Members are built in the order of declaration, and later initializers use earlier members:
    // the service needs the executor, and the context needs configuration, service and executor.
    // Moving one above what it uses would pass on an empty pointer that is not yet built.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>(configuration, service, executor);
    // Has to come before the registry and the observer, which are both given this same log.
    std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>(calls);
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>(calls);
};

}  // namespace qrx::testing
