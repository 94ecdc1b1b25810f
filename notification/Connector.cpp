/*
 * Keeps one channel's registration with the notification service in step with what the client
 * wants. Edits only change the desired context; commitChanges hands it, with a promise, to a state
 * machine. An attempt compares two contexts and sends a registration, a removal, or a removal
 * followed by a registration, and the answer ends the operation or asks the Retrier for another
 * try. The Retrier's outcomes return to the machine as events. Where both locks are needed,
 * desiredMutex is taken before machineMutex, and bind() has to follow construction before the
 * machine can reach its connector.
 */
#include "notification/Connector.h"

#include <cctype>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <boost/asio/error.hpp>

#include "foundation/SyncExecutor.h"
#include "foundation/constants.h"
#include "notification/connector_state_machine.h"
#include "notification/registrationRequests.h"
#include "transport/http/errorCodes.h"

namespace qrx::notification::detail {
namespace {

constexpr const char kTransportDestroyedMessage[] = "HTTP Transport is destroyed";
constexpr const char kUpdateFailedMessage[] = "Couldn't update registration";
constexpr const char kRemoveFailedMessage[] = "Couldn't remove registration";
constexpr const char kEmptyRemovalMessage[] = "Empty token or registration ID";
constexpr const char kEmptyAddressMessage[] = "Empty registration ID";
constexpr const char kThrottledMessage[] = "Throttled, will retry later.";
constexpr const char kUnexpectedResponse[] = "Received unexpected response: ";

// An error code for a failed request that the service's records do not use.
constexpr int32_t kRequestFailedCode = 2;
// The service's verdicts on a request.
constexpr int32_t kBadRequestCode = 1;
constexpr int32_t kUnauthorizedCode = 0;

// Builds the log component from the channel's name, so apn gives "APN connector". The cast to
// unsigned char is needed because toupper is undefined for negative char values.
std::string componentFor(ChannelType channel) {
    std::string name = toString(channel);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + " connector";
}

// For code that has no connector at hand, such as the free functions here and the removal callback
// that may run after the connector is gone.
ZLLogLine connectorLog(LogLevel level) { return ZLLogLine(logmodule::kNotification, "Connector", level); }

// 404: already gone, which is what a removal wants.
bool isRemoved(int status) { return status == 200 || status == 204 || status == 404; }

// Puts the HTTP status first and the verdict code second, and attaches the parsed body. A 400
// becomes (400, 1, status text, body) and a 401 becomes (401, 0, status text, body), so a code of
// 0 here does not mean success.
ZErrorInfo serviceVerdict(const ZNHttpResponse& response, int32_t code, const char* what) {
    ZErrorInfo body = parseErrorResponse(response);
    connectorLog(LogLevel::Warning) << what << toString(body) << ", statusCode: " << response.statusCode
                                    << ", HTTP status: " << response.status;
    return ZErrorInfo(response.statusCode, code, response.status, std::make_shared<const ZErrorInfo>(body));
}

ZErrorInfo badRequest(const ZNHttpResponse& response) {
    return serviceVerdict(response, kBadRequestCode, "Received bad request response: ");
}

ZErrorInfo unauthorized(const ZNHttpResponse& response) {
    return serviceVerdict(response, kUnauthorizedCode, "Received unauthorized response: ");
}

// The service's refusal of a request (400, 401); none for any other status.
optional<ZErrorInfo> refusal(const ZNHttpResponse& response) {
    if (response.statusCode == 400) return badRequest(response);
    if (response.statusCode == 401) return unauthorized(response);
    return {};
}

// A status the service does not answer with, or a throttled request.
ZErrorInfo unexpectedStatus(const ZNHttpResponse& response) {
    // Unlike a verdict, the HTTP status goes in the second place: a 503 becomes (0, 503, status
    // text).
    return ZErrorInfo(0, response.statusCode, response.status);
}

// A request the transport could not deliver, its record as the cause.
ZErrorInfo deliveryFailure(const IZNHttpTransport::HttpResult& result, const char* message) {
    return ZErrorInfo(kRequestFailedCode, message, result.errorInfo());
}

// Rethrows the stored exception, as that is the way to reach its text. A null pointer and an
// exception not derived from std::exception both end at the general message on the last line.
ZErrorInfo failureFromException(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return ZErrorInfo(0, error_codes::kTransportFailed, caught.what());
    } catch (...) {
    }
    return ZErrorInfo(0, error_codes::kTransportFailed, "Unknown transport error");
}

}  // namespace

// Two locks with separate duties: desiredMutex guards the wanted context, machineMutex the machine
// and the handling of answers. Code that already holds machineMutex must not wait for
// desiredMutex, because commitChanges takes them in the opposite order.
struct Connector::Impl : ZLLoggable {
    Impl() : ZLLoggable(logmodule::kNotification, "Connector") {}

    // Recursive because raise() locks it again on a thread that already holds it, as when
    // reportError raises an event.
    std::recursive_mutex machineMutex;
    fsm::connector_state_machine machine;
    std::mutex desiredMutex;
    DesiredRegistrationContext desired;

    template <typename Event>
    void raise(const Event& event) {
        std::lock_guard<std::recursive_mutex> lock(machineMutex);
        machine.process_event(event);
    }
};

Connector::Connector(const std::weak_ptr<AbstractExecutor>& executor, const std::string& token,
                     std::string productId, std::weak_ptr<IZNHttpTransport> transport,
                     std::shared_ptr<IZDConfigurationProvider> configuration, int version, ChannelType channel,
                     Clock clock, JitterSource jitterSource)
    : ZLLoggable(logmodule::kNotification, componentFor(channel)),
      Retrier(executor, std::move(clock), std::move(jitterSource)),
      impl_(std::make_unique<Impl>()),
      configuration_(std::move(configuration)),
      executor_(executor),
      transport_(std::move(transport)),
      channel_(channel),
      productId_(std::move(productId)),
      version_(version) {
    // The pacing fields belong to the Retrier base and are set here, before a commit can start an
    // operation. Delays start at 2 seconds and are capped at 60.
    initialDelay = std::chrono::milliseconds(2000);
    firstDelay = std::chrono::milliseconds(2000);
    maxDelay = std::chrono::milliseconds(60000);
    jitter = 0.2f;
    maxAttemptsCount = 0;
    maxAttemptsTime = std::chrono::milliseconds(15000);
    backoffMode = 1;
    // Started before the constructor returns, so that no event can reach a machine that is not
    // running yet.
    impl_->machine.start();
    // Needs impl_ to exist. It only stores the token in the desired context; nothing is sent
    // before a commit.
    updateToken(token);
}

Connector::~Connector() {
    // Nobody can commit any more; whoever waits learns why nothing came.
    const ZErrorInfo destroyed(0, error_codes::kCancelled, kConnectorDestroyedMessage);
    // The same order as in commitChanges: first the desired lock, then the machine's.
    std::lock_guard<std::mutex> desiredLock(impl_->desiredMutex);
    std::lock_guard<std::recursive_mutex> machineLock(impl_->machineMutex);
    // Cleared before the retrier is cancelled, so code that checks the flag finds no operation to
    // fail or retry.
    inProgress.store(false);
    cancelRetrier();
    // Promises can sit in three places: with the update under way, with the one waiting in the
    // machine, and in the local context. The last is normally empty, since commitChanges clears it
    // before releasing its lock.
    fsm::connector_state_machine_::rejectPendingPromises(impl_->machine.in_progress_registrations_, destroyed);
    fsm::connector_state_machine_::rejectPendingPromises(impl_->machine.desired_registrations_, destroyed);
    fsm::connector_state_machine_::rejectPendingPromises(impl_->desired, destroyed);
}

void Connector::bind() {
    std::lock_guard<std::recursive_mutex> lock(impl_->machineMutex);
    // A weak reference, because the connector owns the machine through impl_; a shared one would
    // form a cycle and the connector would never be destroyed.
    impl_->machine.connector_ = weak_from_this();
}

bool Connector::running() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->machineMutex);
    // Compares the state's index in the machine's first region, so this number has to follow the
    // machine's own numbering of its states.
    return impl_->machine.current_state()[0] == 1;
}

void Connector::setNotificationId(std::string notificationId) {
    // A push token is a secret of the device: only its length is logged.
    log(LogLevel::Trace) << "setNotificationId (" << notificationId.size() << " characters)";
    std::lock_guard<std::mutex> lock(impl_->desiredMutex);
    impl_->desired.notificationId = std::move(notificationId);
}

void Connector::subscribe(const std::string& messageType) {
    log(LogLevel::Trace) << "Subscribe to " << messageType;
    std::lock_guard<std::mutex> lock(impl_->desiredMutex);
    // The types form a set: a second subscription changes nothing and is only logged, and one
    // unsubscribe is enough to drop the type. Erasing a type that is not there has no effect
    // either.
    if (!impl_->desired.messageTypes.insert(messageType).second) {
        log(LogLevel::Debug) << "Message type " << messageType << " already subscribed to";
    }
}

void Connector::unsubscribe(const std::string& messageType) {
    log(LogLevel::Trace) << "Unsubscribe from " << messageType;
    std::lock_guard<std::mutex> lock(impl_->desiredMutex);
    impl_->desired.messageTypes.erase(messageType);
}

void Connector::updateToken(const std::string& token) {
    log(LogLevel::Trace) << "updateToken ";
    std::lock_guard<std::mutex> lock(impl_->desiredMutex);
    impl_->desired.token = token;
}

future<Connector::Result> Connector::commitChanges() {
    log(LogLevel::Trace) << "Committing changes";
    // The promise uses the synchronous executor, so continuations run on whichever thread
    // completes it, possibly with the connector's locks held. One that edits this connector
    // directly could then block on desiredMutex, which is not recursive.
    auto committed = std::make_shared<CommitPromise>(executors::Sync::instance());
    future<Result> result = committed->getFuture();
    // Held until the event has been processed, so concurrent commits reach the machine in the
    // order of their snapshots and no edit slips in between.
    std::lock_guard<std::mutex> lock(impl_->desiredMutex);
    impl_->desired.promises.push_back(committed);
    impl_->raise(fsm::save_desired_registrations{impl_->desired});
    // The machine now answers for this promise. Left in the list, it would be handed over again by
    // the next commit.
    impl_->desired.promises.clear();
    return result;
}

void Connector::retrierSucceeded() { impl_->raise(fsm::success{}); }

void Connector::retrierFailed(const ZErrorInfo& error) { impl_->raise(fsm::error{error}); }

void Connector::retrierAttempt() { impl_->raise(fsm::attempt{}); }

void Connector::retryOperation(std::chrono::milliseconds delay) {
    // Without a timer (the executor stopped) no attempt would ever come, and
    // the commits would wait for ever: the operation ends instead.
    if (armRetryTimer(weak_from_this(), delay) != RetryArming::kArmed) cancel();
}

void Connector::retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) {
    // An aborted wait is a cancelled timer, not an attempt, so it leaves no log line. Otherwise
    // this method only logs; it starts nothing itself.
    if (error == boost::asio::error::operation_aborted) return;
    connectorLog(LogLevel::Trace) << "retryOperation " << delay.count() << " (" << error.category().name() << ":"
                                  << error.value() << ")";
}

void Connector::reportError(const ZErrorInfo& error) {
    std::lock_guard<std::recursive_mutex> lock(impl_->machineMutex);
    // Ending the operation raises the error event once; a second one from the
    // machine's abort would end the update that the error's handling starts.
    if (inProgress.load()) {
        fail(error);
    } else {
        // With no operation under way there is nothing for fail() to end, so the error goes to the
        // machine directly.
        impl_->raise(fsm::error{error});
    }
}

void Connector::askForRetry(const ZErrorInfo& error) {
    // An answer can arrive after its operation has ended; without this check it would schedule a
    // retry that nobody is waiting for.
    if (inProgress.load()) scheduleRetry({}, error);
}

// Decides what one attempt has to send. The parameter inProgress hides the flag of the same name,
// so here it means the context being registered. With no difference the attempt succeeds at once;
// with message types wanted it registers; with none wanted it removes the known registration, or
// succeeds when there is no ID to remove.
void Connector::attemptRegistrationUpdate(const RegistrationContext& current, const RegistrationContext& inProgress) {
    uint32_t changes = registrationChanges(current, inProgress);
    if (changes == 0) {
        log(LogLevel::Trace) << "Nothing to do";
        succeed();
        return;
    }
    log(LogLevel::Trace) << "Attempting to perform registration due to change in " << describeChanges(changes);
    // Without an old push token there is no old registration to replace.
    if (current.notificationId.empty()) changes &= ~kNotificationIdChanged;
    if (!inProgress.messageTypes.empty()) {
        // Passes the access token of the current context, the one the old registration was made
        // under, for the removal that a changed push token needs.
        updateRegistration(inProgress, changes, current.token);
    } else if (!registrationId_.empty()) {
        removeRegistration(inProgress.token);
    } else {
        succeed();
    }
}

void Connector::updateRegistration(const RegistrationContext& context, uint32_t changes,
                                   const std::string& oldToken) {
    // A registration whose answer named no id has nothing to remove: the new
    // push token is registered directly.
    if ((changes & kNotificationIdChanged) && !oldToken.empty() && !registrationId_.empty()) {
        // A changed push token takes two requests. With registration r7 held for p1 and p2 wanted,
        // r7 is removed first and p2 is registered from the callback. The removal clears
        // registrationId_, so if the registration then has to be retried, the next attempt skips
        // the removal. The context is captured by value because the answer arrives after this call
        // has returned.
        removeRegistration(oldToken, [context](Connector& self) {
            // Only the registration's answer ends the update.
            if (self.inProgress.load()) self.makeRegistration(context);
        });
        return;
    }
    makeRegistration(context);
}

void Connector::removeRegistration(const std::string& token, std::function<void(Connector&)> removed) {
    // Both values are required; without them the operation fails here and no request is sent.
    if (token.empty() || registrationId_.empty()) {
        fail(ZErrorInfo(0, error_codes::kTimeout, kEmptyRemovalMessage));
        return;
    }
    log(LogLevel::Trace) << "Removing old registration";
    auto request = makeRemovalRequest(registrationServiceUrl(*configuration_), productId_, registrationId_);
    log(LogLevel::Trace) << "Send remove request to: " << request->url().toString();
    // Without a callback the removal is the whole operation and its success ends it. With one, the
    // callback takes over that duty.
    if (!removed) removed = [](Connector& self) { self.succeed(); };
    sendAndProcessRequest(request, [removed = std::move(removed)](Connector& self, const HttpResult& result) {
        self.handleRemoveResponse(result, removed);
    });
}

void Connector::makeRegistration(const RegistrationContext& context) {
    // Without a push token there is nothing to register yet, so the commit counts as successful
    // instead of failing.
    if (context.notificationId.empty()) {
        log(LogLevel::Trace) << "No notificationId specified, registration ignored.";
        succeed();
        return;
    }
    log(LogLevel::Trace) << "Updating " << toString(channel_) << " registration with id ("
                         << context.notificationId.size() << " characters)";
    optional<std::string> platform = configuration_->get(config_keys::kPlatform);
    auto request = makeRegistrationRequest(registrationServiceUrl(*configuration_), productId_, channel_,
                                           context.notificationId, context.messageTypes,
                                           platform ? *platform : std::string(kUnknownPlatform), version_);
    log(LogLevel::Trace) << "Send notification registration request to: " << request->url().toString();
    sendAndProcessRequest(request, [](Connector& self, const HttpResult& result) {
        self.handleRegistrationResponse(result);
    });
}

// Common path for requests that belong to the current operation. The handler gets a live
// connector, runs under the machine lock and receives one HttpResult, whatever way the request
// ended.
void Connector::sendAndProcessRequest(const std::shared_ptr<ZNHttpRequest>& request, ResponseHandler handler) {
    std::shared_ptr<IZNHttpTransport> transport = transport_.lock();
    if (!transport) {
        reportError(ZErrorInfo(0, error_codes::kTimeout, kTransportDestroyedMessage));
        return;
    }
    // Handlers run on the executor, never inside the transport's completion. The
    // operation's end is the machine's: nothing waits for this chain.
    transport->sendRequest(request).handoff(
        executor_, [weak = weak_from_this(), handler = std::move(handler)](const expected<HttpResult>& outcome) {
            // Only a weak reference travels with the request, so a pending answer does not keep
            // the connector alive; if it is gone, the answer is dropped.
            std::shared_ptr<Connector> self = weak.lock();
            if (!self) return;
            // An exception is folded into a failed result, so handlers have a single kind of
            // failure to check.
            const HttpResult result =
                outcome.hasValue() ? outcome.value() : HttpResult(failureFromException(outcome.error()));
            // Handlers change registrationId_ and may raise events, so the lock covers the whole
            // handler and not just single steps.
            std::lock_guard<std::recursive_mutex> lock(self->impl_->machineMutex);
            handler(*self, result);
        });
}

// Returns true when the failure has been reported, and the caller must then stop. Only after false
// may it read result.value.
bool Connector::reportedTransportFailure(const HttpResult& result, const char* logPrefix, const char* message) {
    if (result.isSuccessful()) return false;
    log(LogLevel::Warning) << logPrefix << toString(result);
    // Not retried: the transport has its own retries.
    reportError(deliveryFailure(result, message));
    return true;
}

void Connector::handleRegistrationResponse(const HttpResult& result) {
    if (reportedTransportFailure(result, "Registration update error: ", kUpdateFailedMessage)) return;
    const ZNHttpResponse& response = *result.value;
    switch (response.statusCode) {
        case 200:
        case 201: {
            log(LogLevel::Trace) << "Registration is " << (response.statusCode == 200 ? "updated" : "created");
            succeed();
            // An answer that names no ID leaves the earlier one in place.
            if (optional<std::string> id = registrationIdOf(response)) registrationId_ = std::move(*id);
            log(LogLevel::Trace) << "Registration ID: " << registrationId_;
            return;
        }
        // For a registration, 404 is a final refusal and becomes (404, 1, status text, body). A
        // removal treats the same status as success.
        case 404:
            fail(badRequest(response));
            return;
        default:
            handleFailedStatus(response);
    }
}

void Connector::handleRemoveResponse(const HttpResult& result, const std::function<void(Connector&)>& removed) {
    if (reportedTransportFailure(result, "Registration remove error: ", kRemoveFailedMessage)) return;
    const ZNHttpResponse& response = *result.value;
    if (!isRemoved(response.statusCode)) {
        handleFailedStatus(response);
        return;
    }
    log(LogLevel::Trace) << "Registration is removed";
    // Cleared before the callback runs, because the callback may register anew or end the
    // operation, and neither should find the ID of a registration that no longer exists.
    registrationId_.clear();
    removed(*this);
}

// Splits failed answers into final and temporary ones. 400 and 401 end the operation, as the
// service has judged the request itself; another status, such as 429 or 503, leads to a retry.
void Connector::handleFailedStatus(const ZNHttpResponse& response) {
    if (optional<ZErrorInfo> refused = refusal(response)) {
        fail(*refused);
    } else {
        retryAfterStatus(response);
    }
}

void Connector::retryAfterStatus(const ZNHttpResponse& response) {
    if (response.statusCode == 429) {
        log(LogLevel::Debug) << kThrottledMessage;
    } else {
        log(LogLevel::Warning) << kUnexpectedResponse << response.statusCode << " - " << response.status;
    }
    // Throttling and unexpected statuses differ only in how they are logged; both ask for a retry
    // and carry the status as the error code.
    askForRetry(unexpectedStatus(response));
}

// Works apart from the state machine: it takes no lock, leaves registrationId_ alone and does not
// retry through the Retrier. A missing address or transport rejects the future, whereas a failed
// delivery or a refusal arrives as an ordinary result holding the error.
future<Connector::Result> Connector::sendDeviceRemoveRequest(const std::string& address) {
    if (address.empty()) return rejectedFuture<Result>(std::logic_error(kEmptyAddressMessage));
    std::shared_ptr<IZNHttpTransport> transport = transport_.lock();
    if (!transport) return rejectedFuture<Result>(std::logic_error(kTransportDestroyedMessage));
    log(LogLevel::Trace) << "Removing old registrations";
    auto request = makeDeviceRemovalRequest(registrationServiceUrl(*configuration_), productId_, channel_, address);
    log(LogLevel::Trace) << "Send remove request to: " << request->url().toString();
    // The answer is the caller's alone: the registration in progress is another operation.
    return transport->sendRequest(request).then([](const HttpResult& result) {
        // The callback captures nothing, so it can still run after the connector has been
        // destroyed.
        if (!result.isSuccessful()) {
            connectorLog(LogLevel::Warning) << "Registration remove error: " << toString(result);
            return Result(deliveryFailure(result, kRemoveFailedMessage));
        }
        const ZNHttpResponse& response = *result.value;
        // Includes 404, so repeating a removal for an address that has no registrations left also
        // succeeds.
        if (isRemoved(response.statusCode)) return Result();
        if (optional<ZErrorInfo> refused = refusal(response)) return Result(*refused);
        connectorLog(LogLevel::Warning) << kUnexpectedResponse << response.statusCode << " - " << response.status;
        return Result(unexpectedStatus(response));
    });
}

}  // namespace qrx::notification::detail
