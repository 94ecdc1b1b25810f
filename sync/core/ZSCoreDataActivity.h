#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/Retrier.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/Timer.h"
#include "foundation/ZLLoggable.h"
#include "foundation/ZUri.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/IZSCoreDataActivityContext.h"
#include "transport/http/IZNHttpTransport.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNHttpHeaders.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/http/ZNHttpResponse.h"

namespace qrx {

class ZSRegistry;

// One request to the Tessel data service, retried with back-off until it gets
// a final answer or its time budget is spent. The derived class builds the
// request, classifies and parses the reply and delivers errors to its
// observer; this class sends, retries, honours "Retry-After", decodes service
// errors and tells its context after every final outcome.
//
// Lock order: the activity mutex before the scheduler's (notifyFinished runs
// with it held).
class ZSCoreDataActivity : public ZLLoggable, public Retrier, public std::enable_shared_from_this<ZSCoreDataActivity> {
public:
    enum State : int32_t {
        kNew = 0,
        kRunning = 1,
        kSucceeded = 2,
        kFailed = 3,
        kCancelled = 4,
    };

    // What parseResponse returns.
    enum Verdict : int {
        kSuccess = 0,
        kFailure = 1,
        kRetry = 2,
    };

    ZSCoreDataActivity(std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
                       std::weak_ptr<ZSRegistry> registry, int id, std::string name, Clock clock = {},
                       JitterSource jitterSource = {});
    ~ZSCoreDataActivity() override;

    // Starts the retry run; the first attempt always goes through the retry
    // timer, so this never calls back into the scheduler.
    void start();
    void cancel();
    // True when a request was ever sent: the activity is then cancelled and
    // the request withdrawn.
    bool cancelInFlight();
    // Ends the activity for good when the client shuts down: cancelled, or
    // never started, and its failure reported, so that the caller waiting on
    // it is answered instead of waiting forever. Nothing once finished.
    void abandon();

    int getId() const { return id_; }
    int32_t getState() const { return state_.load(); }
    bool isStarted() const { return state_.load() != kNew; }
    bool isFinished() const {
        const int32_t state = state_.load();
        return state == kSucceeded || state == kFailed || state == kCancelled;
    }

    // Tells the context that this activity reached a final outcome.
    void notifyFinished();

    // A Tessel request: a new "Zelkor-Request-Id" and the JSON content type are
    // added to the caller's headers (existing entries stay, so a second call
    // with the same headers adds a second identifier); an empty body sends none.
    static std::shared_ptr<ZNHttpRequest> createRequest(int16_t method, const ZUri& url, const std::string& body,
                                                        ZNHttpHeaders& headers);

    // Compact JSON bodies, members in ascending key order. A ttl of -1 means none;
    // JSON-null data is no data (a null context is still sent).
    static std::string buildCreateBody(const optional<std::string>& uniqueName, const optional<std::string>& purpose,
                                       const optional<nlohmann::json>& data, optional<int32_t> ttl);
    static std::string buildCollectionCreateBody(const optional<std::string>& uniqueName,
                                                 const optional<std::string>& purpose,
                                                 const optional<nlohmann::json>& context, optional<int32_t> ttl);
    static std::string buildInsertItemBody(optional<int64_t> index, const optional<std::string>& key,
                                           const optional<nlohmann::json>& data, optional<int32_t> ttl);
    static std::string buildDataTtlBody(const optional<nlohmann::json>& data, optional<int32_t> ttl);
    static std::string buildTtlBody(optional<int32_t> ttl);

    // 0 "document", 1 "list", 2 "map", otherwise empty.
    static std::string objectTypeName(int type);
    // The value of "If-Match": the revision in double quotes.
    static std::string makeIfMatchValue(const std::string& revision);
    // The first entry with exactly that name, else the first with the name in
    // lower case, else the first whose name matches in any case, else empty.
    static std::string getHeaderValue(const ZNHttpHeaders& headers, const std::string& name);

protected:
    // Null when the request could not be built; the derived class has then
    // reported the failure itself.
    virtual std::shared_ptr<ZNHttpRequest> craftRequest() = 0;
    // kSuccess (the result already delivered), kFailure or kRetry.
    virtual int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) = 0;
    virtual void onError(const ZErrorInfo& error) = 0;
    std::chrono::milliseconds now() override;
    void retryOperation(std::chrono::milliseconds delay) override;
    void cancelRetrier() override;
    void retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) override;
    void retryWaitDropped() override;
    void retrierSucceeded() override;
    void retrierFailed(const ZErrorInfo& error) override;
    void retrierAttempt() override;

    // Throws std::logic_error when the context is gone.
    IZDConfigurationProvider* getConfiguration();
    void asyncHttpRequestResponse(std::shared_ptr<ZNHttpRequest> request);

    const std::weak_ptr<ZSRegistry>& registry() const { return registry_; }

private:
    using HttpResult = IZNHttpTransport::HttpResult;

    // The end of one send: a usable reply, or nothing usable.
    void onTransportResult(const expected<HttpResult, std::exception_ptr>& result);
    void onResponse(const std::shared_ptr<ZNHttpResponse>& response);
    void handleError();
    // The context or its transport is gone for good: no attempt can succeed.
    void failUnsendable();
    // Called in a handler: an exception from a derived operation or the retry
    // timer must not leave the run in progress, holding its scheduler slot.
    void failAfterException(const char* where);
    // Ends the run in progress as failed; the observer receives error_.
    void endRunFailed();
    // onError(error_), whose exception must not stop the activity's end.
    void deliverError();

    const int id_;
    const std::weak_ptr<ZSRegistry> registry_;
    const std::weak_ptr<IZSCoreDataActivityContext> context_;
    const std::weak_ptr<AbstractExecutor> executor_;
    std::recursive_mutex mutex_;
    std::atomic<int32_t> state_{kNew};
    optional<cancellable_future<HttpResult>> inFlight_;
    ZErrorInfo error_;
};

}  // namespace qrx
