/*
 * Turns the transport's callbacks into a stored connection state and a call to the client
 * listener. The connection and error callbacks pick a state and a log text and hand both to
 * changeState, which logs, stores and then notifies, so a listener that reads the state back finds
 * the new one. The token callbacks log and notify but leave the state as it is.
 */
#include "jni/PlexwireObserver.h"

#include "foundation/ZLLogLine.h"
#include "jni/ClientContext.h"
#include "jni/ClientListener.h"

namespace chat {

namespace {

constexpr char kComponent[] = "PlexwireObserver";

void logEvent(const char* text) { qrx::ZLLogLine(qrx::logmodule::kSdk, kComponent, qrx::LogLevel::Debug) << text; }

}  // namespace

void PlexwireObserver::onConnecting() { changeState(connection_state::kConnecting, "Connecting"); }

void PlexwireObserver::onConnected() { changeState(connection_state::kConnected, "Connected"); }

void PlexwireObserver::onDisconnecting(const std::string&) {
    // The log text still says Disconnecting, which tells this case from a real connect.
    changeState(connection_state::kConnecting, "Disconnecting");
}

void PlexwireObserver::onDisconnected(const std::string&) {
    changeState(connection_state::kDisconnected, "Disconnected");
}

void PlexwireObserver::onNonFatalError(const std::string&, int) { changeState(connection_state::kError, "Error"); }

void PlexwireObserver::onFatalError(const std::string&, int kind) {
    // Kind 14 ends in kDenied; any other kind, 13 for example, ends in kFatalError.
    if (kind == kDeniedKind) {
        changeState(connection_state::kDenied, "Denied");
    } else {
        changeState(connection_state::kFatalError, "FatalError");
    }
}

void PlexwireObserver::onTokenExpired() {
    logEvent("Token has expired");
    if (auto listener = context_->listener) listener->onTokenExpired();
}

void PlexwireObserver::onTokenAboutToExpire() {
    logEvent("Token is about to expire");
    if (auto listener = context_->listener) listener->onTokenAboutToExpire();
}

void PlexwireObserver::changeState(int32_t state, const char* text) {
    logEvent(text);
    context_->connectionState.store(state);
    // Our own share: a Java listener that disposes the client frees the context
    // (and its forwarder) while the forwarder is still calling it.
    if (auto listener = context_->listener) listener->onTransportStateChanged(state);
}

}  // namespace chat
