#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sync/activities/IZSStreamActivityObserver.h"
#include "tests/sync/activities/ActivityHarness.h"

namespace qrx::testing {

inline const std::string kStreamsUrl = kServiceAddr + "/v3/Streams";
inline const std::string kStreamUrl = kStreamsUrl + "/TO1";
inline const std::string kMessagesUrl = kStreamUrl + "/Messages";

// Records every callback of the stream activities into the shared log and, as
// the stream does, resolves a publish's promise with what it was told. With
// throwFromResults each result callback throws after it was recorded.
class RecordingStreamObserver : public IZSStreamActivityObserver {
public:
    explicit RecordingStreamObserver(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    bool throwFromResults = false;
    // The messages URL of each onStreamOpened, in order.
    std::vector<std::string> messagesUrls;

    void onErrorOccurred(int id, const ZErrorInfo& error) override {
        ActivityCall call("onErrorOccurred", id);
        call.error = error;
        log_->add(std::move(call));
    }
    void onStreamOpened(int id, const std::string& sid, const optional<std::string>& uniqueName, const std::string& url,
                        const std::string& messagesUrl, optional<int64_t> dateExpires) override {
        ActivityCall call("onStreamOpened", id);
        call.sid = sid;
        call.uniqueName = uniqueName;
        call.url = url;
        call.dateExpires = dateExpires;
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
        promise.setValue(ZSOperationResult<std::string>::fromValue(messageSid));
        if (throwFromResults) throw std::runtime_error("observer broke");
    }
    void onStreamRemoved(int id) override { result(ActivityCall("onStreamRemoved", id)); }
    void onMetadataUpdated(int id, optional<int64_t> dateExpires) override {
        ActivityCall call("onMetadataUpdated", id);
        call.dateExpires = dateExpires;
        result(std::move(call));
    }
    void onOutOfBandError(PublishPromise& promise, const ZErrorInfo& error) override {
        ActivityCall call("onOutOfBandError", 0);
        call.error = error;
        log_->add(std::move(call));
        promise.setValue(ZSOperationResult<std::string>::fromError(error));
    }

private:
    void result(ActivityCall call) {
        log_->add(std::move(call));
        if (throwFromResults) throw std::runtime_error("observer broke");
    }

    const std::shared_ptr<CallLog> log_;
};

// The activity fixture with the stream activities' observer in place of the
// base's: it is what make passes and what a test drops or breaks.
class StreamActivityTest : public ActivityTest {
public:
    template <typename Activity, typename... Args>
    std::shared_ptr<Activity> make(Args&&... args) {
        return std::make_shared<Activity>(context, executor, registry, observer, kActivityId,
                                          std::forward<Args>(args)...);
    }

    std::shared_ptr<RecordingStreamObserver> observer = std::make_shared<RecordingStreamObserver>(calls);
};

}  // namespace qrx::testing
