/*
 * Sits between the platform transport and its users: requests and connection calls go down to
 * native_, and its events come back through the on... methods, which fan them out to the
 * observers. connected_ changes under the same lock that covers posting the event, so the state
 * told to a new observer fits into the order of events. Notification types are gathered until
 * connect() sends them, and the latest error is kept for getLastError(). createClient() must
 * finish the wiring by registering the adapter with native_.
 */
#include "transport/plexwire/NativePlexwireAdapter.h"

#include <stdexcept>

#include "transport/http/ZNPayloadHelper.h"
#include "transport/plexwire/PlexwireAndroid.h"
#include "transport/plexwire/PlexwireEndpoint.h"
#include "transport/plexwire/logModule.h"

namespace qrx::plexwire {

namespace {

constexpr const char kUnknownReason[] = "Unknown reason";

// The endpoint is read from the configuration once, while the adapter is being constructed.
std::shared_ptr<INativePlexwire> makePlatformTransport(const std::shared_ptr<AbstractExecutor>& executor,
                                                       AuthData authData,
                                                       const IZDConfigurationProvider& configuration,
                                                       const ClientMetadata& metadata) {
    const PlexwireEndpoint endpoint = readPlexwireEndpoint(configuration);
    return std::make_shared<PlexwireAndroid>(executor, endpoint.url, endpoint.useProxy, std::move(authData),
                                             metadata);
}

}  // namespace

// Does not register with native_ itself: no weak pointer to the adapter exists until a shared_ptr
// owns it, so createClient() does that afterwards.
NativePlexwireAdapter::NativePlexwireAdapter(const std::shared_ptr<AbstractExecutor>& executor,
                                             std::shared_ptr<INativePlexwire> native)
    : ZLLoggable(kLogModule, "NativePlexwireAdapter"),
      observers_(std::make_shared<Observable<IObserver>>(executor)),
      native_(std::move(native)) {}

// The configuration is dereferenced at once, so it must not be null; the adapter does not keep it.
NativePlexwireAdapter::NativePlexwireAdapter(const std::shared_ptr<AbstractExecutor>& executor, AuthData authData,
                                             std::shared_ptr<IZDConfigurationProvider> configuration,
                                             const ClientMetadata& metadata)
    : NativePlexwireAdapter(executor, makePlatformTransport(executor, std::move(authData), *configuration, metadata)) {
}

NativePlexwireAdapter::~NativePlexwireAdapter() = default;

// A null request is reported through a rejected future, not thrown at the caller. Otherwise the
// transport's own future is returned, so cancelling it withdraws the request there.
cancellable_future<NativePlexwireAdapter::Result> NativePlexwireAdapter::sendRequest(
    std::shared_ptr<IZNHttpRequest> request) {
    if (!request) {
        log(LogLevel::Error) << "Empty request passed to " << "sendRequestImpl";
        return rejectedFuture<Result>(std::logic_error("Empty request"));
    }
    return native_->sendRequestImpl(std::move(request));
}

// Returns a copy taken under the lock. A later successful connection does not clear the error, so
// a value here does not mean that the transport is failing now.
optional<ZErrorInfo> NativePlexwireAdapter::getLastError() const {
    std::lock_guard<std::mutex> lock(lastErrorMutex_);
    return lastError_;
}

void NativePlexwireAdapter::addObserver(std::weak_ptr<IObserver> observer) {
    observers_->addObserver(observer);
    if (observer.expired()) return;
    // The newcomer learns the state on the strand, in line with the events: told
    // on this thread, a stale "connected" could land after a newer disconnection.
    // Read and posted under the state mutex, so every change of the state is
    // posted either before this or after it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    const bool connected = connected_;
    // The call is offered to every observer, and the address test lets the newcomer alone act on
    // it. If the newcomer is gone by then, lock() gives null, which matches nobody. The captured
    // flag is the state at posting time: if the connection drops right after, the newcomer hears
    // onConnected first and the disconnection next.
    fanOut([observer = std::move(observer), connected](IObserver& each) {
        if (observer.lock().get() != &each) return;
        if (connected) {
            each.onConnected();
        } else {
            each.onDisconnected(kUnknownReason);
        }
    });
}

void NativePlexwireAdapter::removeObserver(std::weak_ptr<IObserver> observer) { observers_->removeObserver(observer); }

// The set is copied so that the mutex is not held during the calls into the transport. The
// registrations must go first, as the transport expects them before it connects.
void NativePlexwireAdapter::connect() {
    std::set<std::string> types;
    {
        std::lock_guard<std::mutex> lock(notificationTypesMutex_);
        types = notificationTypes_;
    }
    native_->populateInitRegistrations(types);
    native_->connect();
}

void NativePlexwireAdapter::notifyObservers() {
    fanOut([](IObserver& observer) { observer.onNotified(); });
}

// Success is announced as another onConnected only if the connection was up both before and after
// the update. If it came up or dropped in between, its own event tells the observers. Observers
// must therefore accept onConnected repeatedly without a disconnection between. The result is
// passed on unchanged, even when the adapter is gone.
future<ZOperationResult<void>> NativePlexwireAdapter::updateToken(const std::string& token) {
    const bool wasConnected = connected_;
    std::weak_ptr<NativePlexwireAdapter> weakSelf = weak_from_this();
    return native_->updateToken(token).then([weakSelf, wasConnected](const ZOperationResult<void>& result) {
        auto self = weakSelf.lock();
        // The connection carries on with the new token.
        if (self && result.isSuccessful() && wasConnected && self->connected_) {
            self->fanOut([](IObserver& observer) { observer.onConnected(); });
        }
        return result;
    });
}

void NativePlexwireAdapter::disconnect() { native_->disconnect(); }

void NativePlexwireAdapter::reconnect() { native_->connect(); }

// Like reconnect(), this goes straight to native_, so a type added since the last connect() is not
// registered by it.
void NativePlexwireAdapter::restart() {
    native_->disconnect();
    native_->connect();
}

// Adding a type twice has no further effect, since the types form a set. Nothing is sent until
// connect() runs.
void NativePlexwireAdapter::addNotificationType(const std::string& messageType) {
    std::lock_guard<std::mutex> lock(notificationTypesMutex_);
    notificationTypes_.insert(messageType);
}

void NativePlexwireAdapter::suspend() {}

void NativePlexwireAdapter::resume() {}

jobject NativePlexwireAdapter::nativeRef() const { return native_->nativeRef(); }

// weak_from_this() is empty unless a shared_ptr owns the adapter, as it does when createClient()
// makes it.
template <typename Call>
void NativePlexwireAdapter::fanOut(Call call) {
    observers_->notify(std::move(call), weak_from_this());
}

void NativePlexwireAdapter::storeError(const ZErrorInfo& error) {
    std::lock_guard<std::mutex> lock(lastErrorMutex_);
    lastError_ = error;
}

void NativePlexwireAdapter::onConnecting() {
    log(LogLevel::Trace) << "onConnecting";
    fanOut([](IObserver& observer) { observer.onConnecting(); });
}

void NativePlexwireAdapter::onConnected() {
    log(LogLevel::Trace) << "onConnected";
    // Held until the event is posted: released earlier, addObserver() could read the new state and
    // post it ahead of this event.
    std::lock_guard<std::mutex> lock(stateMutex_);
    connected_ = true;
    fanOut([](IObserver& observer) { observer.onConnected(); });
}

void NativePlexwireAdapter::onDisconnected(std::string reason) {
    log(LogLevel::Trace) << "onDisconnected";
    std::lock_guard<std::mutex> lock(stateMutex_);
    connected_ = false;
    // One transport event becomes two calls with the same reason, made back to back for each
    // observer.
    fanOut([reason = std::move(reason)](IObserver& observer) {
        observer.onDisconnecting(reason);
        observer.onDisconnected(reason);
    });
}

void NativePlexwireAdapter::onNonFatalError(ZErrorInfo error) {
    log(LogLevel::Trace) << "onNonFatalError" << toString(error);
    // The error is stored whole before its message is moved into the call below; the other way
    // round, getLastError() could return an error without its text.
    storeError(error);
    fanOut([message = std::move(error.message)](IObserver& observer) { observer.onNonFatalError(message, 0); });
}

void NativePlexwireAdapter::onFatalError(ZErrorInfo error) {
    log(LogLevel::Trace) << "onFatalError" << toString(error);
    storeError(error);
    // Worked out before the message is moved away, while the error is still complete.
    const int kind = fatalErrorKind(error);
    fanOut([message = std::move(error.message), kind](IObserver& observer) {
        observer.onFatalError(message, kind);
    });
}

void NativePlexwireAdapter::onMessageReceived(std::string message) {
    log(LogLevel::Trace) << "onMessageReceived";
    fanOut([message = std::move(message)](IObserver& observer) { observer.onMessageReceived(message); });
}

void NativePlexwireAdapter::onTargetedMessageReceived(std::string messageType, std::string payload) {
    log(LogLevel::Trace) << "onTargetedMessageReceived";
    fanOut([messageType = std::move(messageType), payload = std::move(payload)](IObserver& observer) {
        // Each observer gets a payload of its own.
        observer.onTargetedMessageReceived(messageType, makeStringPayload(payload));
    });
}

void NativePlexwireAdapter::onTokenExpired() {
    log(LogLevel::Trace) << "onTokenExpired";
    fanOut([](IObserver& observer) { observer.onTokenExpired(); });
}

void NativePlexwireAdapter::onTokenAboutToExpire() {
    log(LogLevel::Trace) << "onTokenAboutToExpire";
    fanOut([](IObserver& observer) { observer.onTokenAboutToExpire(); });
}

// Gives null when the executor is already gone, so callers must check the result. The client comes
// back unconnected; connect() is a separate step.
std::shared_ptr<IClient> createClient(std::weak_ptr<AbstractExecutor> executor, AuthData authData,
                                      std::shared_ptr<IZDConfigurationProvider> configuration,
                                      const ClientMetadata& metadata) {
    auto locked = executor.lock();
    if (!locked) {
        ZLLogLine(kLogModule, "Client.Factory", LogLevel::Warning) << "Executor is destroyed. Returning nullptr.";
        return nullptr;
    }
    auto adapter =
        std::make_shared<NativePlexwireAdapter>(locked, std::move(authData), std::move(configuration), metadata);
    // Without this registration no transport event would reach the adapter. The pointer is weak
    // because the adapter owns native_, and a strong one back would keep both alive for ever.
    adapter->native_->addObserver(std::weak_ptr<INativePlexwireObserver>(adapter));
    return adapter;
}

}  // namespace qrx::plexwire
