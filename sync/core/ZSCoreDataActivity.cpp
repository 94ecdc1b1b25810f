/*
 * Runs one HTTP request as a retried operation and ends it with a single recorded outcome. Control
 * goes from start through the retry timer to retrierAttempt, asyncHttpRequestResponse and
 * onTransportResult, then to onResponse for a usable reply or to handleError for anything else;
 * those two re-arm the timer through scheduleRetry while the run is in progress. state_, inFlight_
 * and error_ are shared by these steps and by cancellation from other threads. The mutex is
 * recursive because the steps call one another with it held. error_ keeps a recorded failure
 * between attempts, and the observer receives it when the run fails.
 */
#include "sync/core/ZSCoreDataActivity.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "commands/readIntParameter.h"
#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/identifiers.h"
#include "sync/core/ZSCoreDataService.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNPayloadHelper.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

constexpr char kStaticComponent[] = "CoreDataActivity";

// The activity whose start runs on this thread. The scheduler starts
// activities with its own mutex held, so a verdict reached inside start (a
// time budget already spent) must not report back on this thread.
thread_local const ZSCoreDataActivity* tStarting = nullptr;

// Marks the activity as starting on this thread for as long as it lives.
class StartingScope {
public:
    // The previous value is kept so that a start nested inside another on the same thread restores
    // the outer activity when it returns.
    explicit StartingScope(const ZSCoreDataActivity* activity) : outer_(tStarting) { tStarting = activity; }
    ~StartingScope() { tStarting = outer_; }
    StartingScope(const StartingScope&) = delete;
    StartingScope& operator=(const StartingScope&) = delete;

private:
    const ZSCoreDataActivity* const outer_;
};

// The code the activities give failures of their own request or reply handling.
constexpr int32_t kHandlingFailed = 1400;
// Both prefixes are joined to the exception text: a craftRequest that throws "no url" is reported
// with status 0, code 1400 and "Failed crafting request: no url".
const char kCraftFailedPrefix[] = "Failed crafting request: ";
const char kParseFailedPrefix[] = "Failed parsing response: ";

// The text of the exception being handled.
std::string currentExceptionText() {
    // Rethrowing without an operand needs an exception that is being handled. Called outside a
    // catch block, this would terminate the process.
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}
// Total time for the run when the context has no configuration or the parameter is not set;
// kRequestTimeout below is given to each single request.
constexpr int kDefaultMaxRetryPeriodMs = 90000;
constexpr std::chrono::milliseconds kRequestTimeout{60000};
constexpr std::chrono::milliseconds kDefaultRetryAfter{4000};
// "Retry-After" is honoured from 1 to 179 seconds.
constexpr int64_t kMaxRetryAfterSeconds = 179;

ZLLogLine staticLog(LogLevel level) { return ZLLogLine(logmodule::kTessel, kStaticComponent, level); }

// Read as a 64-bit number the way atoll does (leading blanks and a sign, no
// digits give 0), so a large value cannot overflow the delay arithmetic.
std::chrono::milliseconds retryAfterDelay(const std::string& header) {
    // strtoll saturates instead of overflowing, so an enormous number also falls outside the
    // range. "120" gives 120 s and "12abc" gives 12 s, while "0", "180", an empty header or an
    // HTTP date starting with a weekday gives the default 4000 ms.
    const int64_t seconds = std::strtoll(header.c_str(), nullptr, 10);
    if (seconds >= 1 && seconds <= kMaxRetryAfterSeconds) return std::chrono::seconds(seconds);
    return kDefaultRetryAfter;
}

std::string bodyText(const ZNHttpResponse& response) {
    // Returns before data() is touched, so an empty payload's pointer is never used to build a
    // string.
    if (!response.payload || response.payload->size() == 0) return {};
    return std::string(response.payload->data(), response.payload->size());
}

void addTtl(nlohmann::json& body, optional<int32_t> ttl) {
    // Zero is a real value and is sent: a ttl of 0 writes "ttl":0, while -1 and an unset ttl both
    // leave the member out.
    if (ttl && *ttl != -1) body["ttl"] = *ttl;
}

}  // namespace

// The context is used here to read the configuration and is then held weakly, so an activity does
// not keep its context alive. error_ starts as "unreachable", which is what the observer gets if
// the run ends before any attempt has recorded something more precise.
ZSCoreDataActivity::ZSCoreDataActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                       std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                       int id, std::string name, Clock clock, JitterSource jitterSource)
    : ZLLoggable(logmodule::kTessel, std::move(name)),
      Retrier(executor, std::move(clock), std::move(jitterSource)),
      id_(id),
      registry_(std::move(registry)),
      context_(context),
      executor_(executor),
      error_(0, error_codes::kTesselUnreachable, error_codes::kTesselUnreachableMessage) {
    log(LogLevel::Info) << "constructed";
    int maxRetryPeriodMs = kDefaultMaxRetryPeriodMs;
    if (context) {
        if (std::shared_ptr<IZDConfigurationProvider> configuration = context->getConfiguration()) {
            maxRetryPeriodMs =
                readIntParameter(*configuration, config_keys::kTesselMaxRetryPeriodMs, kDefaultMaxRetryPeriodMs);
        }
    }
    // These members belong to Retrier, so they can only be assigned in the body. They must be set
    // before start, which begins the run that uses them. maxAttemptsTime is the time budget, 90000
    // ms unless configured otherwise.
    initialDelay = std::chrono::milliseconds(0);
    firstDelay = std::chrono::milliseconds(4000);
    maxDelay = std::chrono::milliseconds(60000);
    jitter = 0.2f;
    maxAttemptsCount = 0;
    maxAttemptsTime = std::chrono::milliseconds(maxRetryPeriodMs);
    backoffMode = 0;
}

ZSCoreDataActivity::~ZSCoreDataActivity() {
    log(LogLevel::Info) << "destructed";
}

void ZSCoreDataActivity::start() {
    log(LogLevel::Info) << "start " << id_;
    // Must come before Retrier::start: onResponse drops any reply that finds the activity in a
    // state other than running.
    state_.store(kRunning);
    StartingScope starting(this);
    try {
        Retrier::start();
    } catch (...) {
        // The starting mark is still in place here, so the failure goes through the posted path of
        // retrierFailed and does not reach the context on this thread.
        failAfterException("start");
    }
}

// The run is stopped before the request is withdrawn, so that the withdrawn request's failure does
// not schedule another attempt in handleError. The observer hears nothing of a plain cancel,
// because retrierFailed skips onError for that code; abandon adds the report itself.
void ZSCoreDataActivity::cancel() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Retrier::cancel();
    if (cancelInFlight()) notifyFinished();
}

void ZSCoreDataActivity::abandon() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Tested with the mutex held, so an outcome reached on another thread is either complete by
    // now and left alone, or has to wait and then finds the activity cancelled.
    if (isFinished()) return;
    log(LogLevel::Info) << "abandon " << id_;
    cancel();
    // Set here as well because an activity that was never started has no request for cancel to
    // withdraw, and would otherwise not be sure to count as finished.
    state_.store(kCancelled);
    try {
        onError(ZErrorInfo(0, error_codes::kClientTerminated, error_codes::kClientTerminatedMessage));
    } catch (...) {
        log(LogLevel::Error) << "onError failed: " << currentExceptionText();
    }
}

// inFlight_ is not cleared when a reply arrives, so the answer stays true after the first send.
// The state changes before the withdrawal, so that a completion caused by cancel() finds the
// activity no longer running.
bool ZSCoreDataActivity::cancelInFlight() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!inFlight_) return false;
    state_.store(kCancelled);
    inFlight_->cancel();
    return true;
}

void ZSCoreDataActivity::notifyFinished() {
    if (std::shared_ptr<IZSCoreDataActivityContext> context = context_.lock()) context->onActivityFinished();
}

// The returned pointer carries no ownership and is null when the context has no configuration. It
// stays valid only while something else holds the provider, so callers should not store it. When
// craftRequest lets the exception out, retrierAttempt turns it into a 1400 failure.
IZDConfigurationProvider* ZSCoreDataActivity::getConfiguration() {
    std::shared_ptr<IZSCoreDataActivityContext> context = context_.lock();
    if (!context) {
        log(LogLevel::Error) << "getConfiguration"
                             << " _context is nullptr";
        throw std::logic_error("getConfiguration() failed, _context is null");
    }
    return context->getConfiguration().get();
}

std::chrono::milliseconds ZSCoreDataActivity::now() { return Retrier::now(); }

// Must be called from a catch block, since it reads the current exception. The text goes only to
// the log; a caller that wants the observer to see it sets error_ first, as the craft and parse
// failures do.
void ZSCoreDataActivity::failAfterException(const char* where) {
    log(LogLevel::Error) << where << " failed: " << currentExceptionText();
    endRunFailed();
}

void ZSCoreDataActivity::endRunFailed() {
    // retrierFailed tells a cancellation by the verdict's code alone, so the
    // verdict must not carry the code of a cancel; the report is error_.
    fail(ZErrorInfo(0, error_codes::kTesselUnreachable, error_codes::kTesselUnreachableMessage));
}

void ZSCoreDataActivity::retryOperation(std::chrono::milliseconds delay) {
    // The timer gets a weak reference, so a pending pause does not keep the activity alive.
    switch (armRetryTimer(weak_from_this(), delay)) {
        case RetryArming::kArmed:
            return;
        case RetryArming::kNoTimer:
            // No attempt could ever follow.
            log(LogLevel::Error) << "retryOperation: no retry timer";
            endRunFailed();
            return;
        case RetryArming::kNotSet:
            log(LogLevel::Error) << "retryOperation: retry timer cannot be set";
            endRunFailed();
            return;
    }
}

void ZSCoreDataActivity::retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) {
    // An aborted wait means the timer was cancelled, which is a normal end and is not logged. This
    // method only logs; the attempt is not made from here.
    if (error == boost::asio::error::operation_aborted) return;
    staticLog(LogLevel::Debug) << "retryOperation " << delay.count();
    if (!error) log(LogLevel::Debug) << "retryOperation calling retrierAttempt";
}

void ZSCoreDataActivity::retryWaitDropped() {
    // The executor stopped during the pause: no attempt can follow, as without a timer.
    log(LogLevel::Error) << "retryOperation: retry wait dropped";
    endRunFailed();
}

void ZSCoreDataActivity::cancelRetrier() {
    log(LogLevel::Debug) << "cancelRetrier";
    cancelRetryTimer();
}

// onResponse has stored kSucceeded before the run is closed, so the context already finds the
// activity finished.
void ZSCoreDataActivity::retrierSucceeded() { notifyFinished(); }

void ZSCoreDataActivity::retrierFailed(const ZErrorInfo& error) {
    // During start the report is posted and runs later on the executor, where tStarting no longer
    // names this activity, so the same method then takes the normal path below. The weak reference
    // lets a destroyed activity drop its report.
    if (tStarting == this) {
        std::shared_ptr<AbstractExecutor> executor = executor_.lock();
        if (executor && executor->post([weak = weak_from_this(), error] {
                if (std::shared_ptr<ZSCoreDataActivity> self = weak.lock()) self->retrierFailed(error);
            })) {
            return;
        }
        // Nothing could run the report: the activity ends unreported.
        state_.store(error.code == error_codes::kCancelled ? kCancelled : kFailed);
        return;
    }
    // Taken only after the starting case has been dealt with. In start the scheduler's mutex is
    // already held, and taking this one next would reverse the lock order.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (error.code == error_codes::kCancelled) {
        state_.store(kCancelled);
    } else {
        // The state is final before onError and notifyFinished run, so code called from either one
        // sees the outcome through getState.
        state_.store(kFailed);
        // The activity's own record says more than the budget's verdict.
        deliverError();
    }
    notifyFinished();
}

void ZSCoreDataActivity::deliverError() {
    try {
        onError(error_);
    } catch (...) {
        // Delivered once all the same: the activity ends as it would have.
        log(LogLevel::Error) << "onError failed: " << currentExceptionText();
    }
}

void ZSCoreDataActivity::retrierAttempt() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A timer that fired as the activity ended must not send another request.
    if (isFinished()) return;
    std::shared_ptr<ZNHttpRequest> request;
    try {
        request = craftRequest();
    } catch (...) {
        // Replaces whatever an earlier attempt recorded, so the observer learns the actual cause.
        // The failure ends the run at once and is not retried.
        error_ = ZErrorInfo(0, kHandlingFailed, kCraftFailedPrefix + currentExceptionText());
        failAfterException("craftRequest");
        return;
    }
    if (request) {
        try {
            asyncHttpRequestResponse(std::move(request));
        } catch (...) {
            failAfterException("retrierAttempt");
        }
        return;
    }
    // A null request means the derived class has already told its observer, so only the state and
    // the context are updated and onError is not called again.
    state_.store(kFailed);
    notifyFinished();
}

void ZSCoreDataActivity::asyncHttpRequestResponse(std::shared_ptr<ZNHttpRequest> request) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::shared_ptr<IZSCoreDataActivityContext> context = context_.lock();
    if (!context) {
        log(LogLevel::Error) << "asyncHttpRequestResponse"
                             << " _context is nullptr";
        failUnsendable();
        return;
    }
    std::shared_ptr<IZNHttpTransport> transport = context->getTransport().lock();
    if (!transport) {
        log(LogLevel::Warning) << "HTTP transport destroyed, not sending request " << request->url().toString();
        failUnsendable();
        return;
    }
    cancellable_future<HttpResult> reply;
    try {
        reply = transport->sendRequest(request);
        // An invalid future is turned into an exception so that it shares the path of a send that
        // threw. Both are treated as passing faults and retried, unlike a lost context or
        // transport, which ends the run.
        if (!reply.valid()) throw std::future_error(std::future_errc::no_state);
    } catch (const std::exception& error) {
        log(LogLevel::Warning) << "sending failed: " << error.what();
        handleError();
        return;
    }
    // Kept so that cancelInFlight can reach the request; each new attempt replaces it.
    inFlight_ = reply;
    std::weak_ptr<ZSCoreDataActivity> weak = weak_from_this();
    // Taken off the completing thread: that thread holds the future's own lock,
    // which must never be held while the activity mutex is taken (a withdrawal
    // under the activity mutex may complete the same future).
    reply.handoff(executor_, [weak](const expected<HttpResult, std::exception_ptr>& result) {
        if (std::shared_ptr<ZSCoreDataActivity> self = weak.lock()) self->onTransportResult(result);
    });
}

// A usable reply needs a value, a successful result and a non-null response. If one of these is
// missing, control falls through to handleError, which may retry.
void ZSCoreDataActivity::onTransportResult(const expected<HttpResult, std::exception_ptr>& result) {
    if (result.hasValue()) {
        const HttpResult& value = result.value();
        if (value.isSuccessful() && value.value) {
            onResponse(value.value);
            return;
        }
    } else {
        try {
            // Rethrown only to get the text for the log; the kind of exception does not change
            // what follows.
            result.rethrowIfError();
        } catch (const std::exception& error) {
            log(LogLevel::Warning) << "request failed: " << error.what();
        } catch (...) {
            log(LogLevel::Warning) << "request failed";
        }
    }
    handleError();
}

void ZSCoreDataActivity::onResponse(const std::shared_ptr<ZNHttpResponse>& response) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string body = bodyText(*response);
    // From status 300 upwards the whole body is logged because it may carry the service's
    // explanation; below that only its size is.
    if (response->statusCode < 300) {
        log(LogLevel::Info) << "response status " << response->statusCode << " body " << body.size() << " bytes";
    } else {
        log(LogLevel::Info) << "response status " << response->statusCode << " body \"" << body << "\" (" << body.size()
                            << " bytes)";
    }
    // A reply can arrive after cancel or abandon. Checking under the mutex keeps it from being
    // parsed and delivered after the activity has ended.
    if (state_.load() != kRunning) {
        log(LogLevel::Info) << "Skip processing response, state is " << state_.load();
        return;
    }
    int verdict = kFailure;
    try {
        verdict = parseResponse(response, body);
    } catch (...) {
        // A reply that cannot be parsed is final too: the observer gets code 1400 with the
        // exception text, and no further attempt is made.
        error_ = ZErrorInfo(0, kHandlingFailed, kParseFailedPrefix + currentExceptionText());
        failAfterException("parseResponse");
        return;
    }
    try {
        switch (verdict) {
            case kSuccess:
                // Stored before succeed(), which leads to the context being told.
                state_.store(kSucceeded);
                succeed();
                break;
            case kFailure:
                state_.store(kFailed);
                // The reply itself supplies the error, for example code 404 with "Requested
                // resource was not found" when a 404 has no payload.
                error_ = ZSCoreDataService::parseServerError(response);
                deliverError();
                // Closing the run moves the state on to cancelled without a second report.
                Retrier::cancel();
                break;
            case kRetry:
                // "Retry-After" counts only for the first attempt: a value of 10 there waits 10 s,
                // and a missing header waits 4000 ms. Later attempts pass no delay and leave the
                // pause to the back-off. The inProgress test keeps a run that has already ended
                // from being armed again.
                if (attemptsCount.load() == 1) {
                    const std::chrono::milliseconds delay =
                        retryAfterDelay(getHeaderValue(response->headers, tessel::kRetryAfterHeader));
                    error_ = ZSCoreDataService::parseServerError(response);
                    if (inProgress.load()) scheduleRetry(delay, error_);
                } else {
                    const ZErrorInfo error = ZSCoreDataService::parseServerError(response);
                    if (inProgress.load()) scheduleRetry(std::nullopt, error);
                }
                break;
            default:
                break;
        }
    } catch (...) {
        failAfterException("onResponse");
    }
}

void ZSCoreDataActivity::handleError() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(LogLevel::Debug) << "handleError";
    if (std::shared_ptr<IZSCoreDataActivityContext> context = context_.lock()) {
        if (std::shared_ptr<IZNHttpTransport> transport = context->getTransport().lock()) {
            // Without a last error from the transport the earlier record stands, so error_ is
            // never emptied here.
            if (optional<ZErrorInfo> lastError = transport->getLastError()) error_ = *lastError;
        }
    }
    try {
        // The empty record is enough for the retry run, because retrierFailed reports error_ and
        // not the verdict it is given.
        if (inProgress.load()) scheduleRetry(std::nullopt, ZErrorInfo());
    } catch (...) {
        failAfterException("handleError");
    }
}

void ZSCoreDataActivity::failUnsendable() {
    // Neither comes back once gone, so retrying would only hold a scheduler
    // slot until the time budget ran out.
    fail(error_);
}

std::shared_ptr<ZNHttpRequest> ZSCoreDataActivity::createRequest(int16_t method, const ZUri& url,
                                                                 const std::string& body, ZNHttpHeaders& headers) {
    // Only the path and query are logged at this level, and the body just at trace level. The
    // headers are added to the caller's own map, which therefore holds them after the call.
    staticLog(LogLevel::Info) << "query [" << httpMethodName(method) << "] " << url.getPathAndQuery();
    headers.emplace(tessel::kRequestIdHeader, generateRequestId());
    headers.emplace(http_headers::kContentType, messaging::kJsonContentType);
    std::shared_ptr<IZNPayload> payload;
    if (!body.empty()) {
        staticLog(LogLevel::Trace) << body;
        payload = makeStringPayload(body);
    }
    return makeHttpRequest(url, method, headers, kRequestTimeout, std::move(payload));
}

// An unset value leaves its member out, but an empty string is still sent. The name "a" with a ttl
// of 60 gives {"ttl":60,"unique_name":"a"}, and no values at all give "{}", which createRequest
// still sends as a body.
std::string ZSCoreDataActivity::buildCreateBody(const optional<std::string>& uniqueName,
                                                const optional<std::string>& purpose,
                                                const optional<nlohmann::json>& data, optional<int32_t> ttl) {
    nlohmann::json body = nlohmann::json::object();
    if (uniqueName) body["unique_name"] = *uniqueName;
    if (purpose) body["purpose"] = *purpose;
    if (data && !data->is_null()) body["data"] = *data;
    addTtl(body, ttl);
    // dump throws on strings that are not valid UTF-8. When this happens inside craftRequest, the
    // activity fails with code 1400.
    return body.dump();
}

std::string ZSCoreDataActivity::buildCollectionCreateBody(const optional<std::string>& uniqueName,
                                                          const optional<std::string>& purpose,
                                                          const optional<nlohmann::json>& context,
                                                          optional<int32_t> ttl) {
    nlohmann::json body = nlohmann::json::object();
    if (uniqueName) body["unique_name"] = *uniqueName;
    if (purpose) body["purpose"] = *purpose;
    if (context) body["context"] = *context;
    addTtl(body, ttl);
    return body.dump();
}

std::string ZSCoreDataActivity::buildInsertItemBody(optional<int64_t> index, const optional<std::string>& key,
                                                    const optional<nlohmann::json>& data, optional<int32_t> ttl) {
    nlohmann::json body = nlohmann::json::object();
    // Tests whether an index was given, not its value, so position 0 is sent as "index":0.
    if (index) body["index"] = *index;
    if (key) body["key"] = *key;
    if (data && !data->is_null()) body["data"] = *data;
    addTtl(body, ttl);
    return body.dump();
}

std::string ZSCoreDataActivity::buildDataTtlBody(const optional<nlohmann::json>& data, optional<int32_t> ttl) {
    nlohmann::json body = nlohmann::json::object();
    if (data && !data->is_null()) body["data"] = *data;
    addTtl(body, ttl);
    return body.dump();
}

// Starting from an explicit object matters: a default json value is null and would be dumped as
// "null" instead of "{}" when the ttl is unset or -1.
std::string ZSCoreDataActivity::buildTtlBody(optional<int32_t> ttl) {
    nlohmann::json body = nlohmann::json::object();
    addTtl(body, ttl);
    return body.dump();
}

std::string ZSCoreDataActivity::objectTypeName(int type) {
    switch (type) {
        case 0:
            return "document";
        case 1:
            return "list";
        case 2:
            return "map";
        default:
            return {};
    }
}

std::string ZSCoreDataActivity::makeIfMatchValue(const std::string& revision) { return '"' + revision + '"'; }

std::string ZSCoreDataActivity::getHeaderValue(const ZNHttpHeaders& headers, const std::string& name) {
    // lower_bound: of several entries with one name, the first inserted.
    auto found = headers.lower_bound(name);
    // lower_bound returns the next greater entry when the name is missing, hence the comparison of
    // the key itself.
    if (found != headers.end() && found->first == name) return found->second;
    std::string lowered = name;
    // The cast to unsigned char is required because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    found = headers.lower_bound(lowered);
    if (found != headers.end() && found->first == lowered) return found->second;
    // Header names are case-insensitive, whatever spelling the sender chose.
    for (const auto& [key, value] : headers) {
        // The full scan comes last: for "Retry-After", an entry "retry-after" is found by the
        // second lookup, while "RETRY-AFTER" is found only here.
        if (boost::algorithm::iequals(key, name)) return value;
    }
    return {};
}

}  // namespace qrx
