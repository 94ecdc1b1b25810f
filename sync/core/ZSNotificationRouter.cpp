/*
 * Turns the transport's callbacks into calls on one weakly held listener. Connection changes are
 * reduced to a flag that is true only once connected, and message payloads are parsed to JSON
 * before they are passed on. A listener that has gone simply ends the call. The client is told
 * separately, through registerInterest, which message types to deliver.
 */
#include "sync/core/ZSNotificationRouter.h"

#include <exception>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/jsonInput.h"

namespace qrx {

ZSNotificationRouter::ZSNotificationRouter(std::weak_ptr<IZSNotificationListener> listener)
    : ZLLoggable(logmodule::kTessel, "NotificationRouter"), listener_(std::move(listener)) {
    log(LogLevel::Info) << "constructed";
}

ZSNotificationRouter::~ZSNotificationRouter() { log(LogLevel::Info) << "destructed"; }

void ZSNotificationRouter::onConnecting() { transportStateChanged(false); }

void ZSNotificationRouter::onConnected() { transportStateChanged(true); }

void ZSNotificationRouter::onDisconnected(const std::string&) { transportStateChanged(false); }

void ZSNotificationRouter::onNonFatalError(const std::string& message, int) {
    // Logged and nothing more: an error does not change the enabled flag, which follows the
    // connection callbacks alone.
    log(LogLevel::Error) << "Error: " << message;
}

void ZSNotificationRouter::onFatalError(const std::string& message, int) {
    log(LogLevel::Error) << "Fatal Error: " << message;
}

void ZSNotificationRouter::onTargetedMessageReceived(const std::string& messageType,
                                                     const std::shared_ptr<IZNPayload>& payload) {
    nlohmann::json message;
    try {
        std::string text;
        // A null or empty payload leaves the text empty and goes through the parser like other
        // input.
        if (payload && payload->size() != 0) text.assign(payload->data(), payload->size());
        // Bounded in depth here, once for every reader behind the router.
        message = parseJsonInput(text);
    } catch (const std::exception& error) {
        log(LogLevel::Error) << "Failed to parse incoming notification: " << error.what();
        return;
    }
    // The strong reference keeps the listener alive until its call returns.
    std::shared_ptr<IZSNotificationListener> listener = listener_.lock();
    if (!listener) return;
    // The listener's own exceptions are the transport's to see.
    listener->onNotification(message, messageType == tessel::kEventNotificationType);
}

void ZSNotificationRouter::registerInterest(const std::shared_ptr<plexwire::IClient>& client) {
    // A static method has no object to log through, so the line names the same module and
    // component itself.
    ZLLogLine(logmodule::kTessel, "NotificationRouter", LogLevel::Info)
        << "Registering interest in notification events";
    for (const std::string* type : {&tessel::kDocumentNotificationType, &tessel::kListNotificationType,
                                    &tessel::kMapNotificationType, &tessel::kEventNotificationType}) {
        client->addNotificationType(*type);
    }
}

void ZSNotificationRouter::transportStateChanged(bool enabled) {
    log(LogLevel::Info) << "Transport state changed. Is enabled: " << (enabled ? 1 : 0);
    if (std::shared_ptr<IZSNotificationListener> listener = listener_.lock())
        listener->onTransportStateChanged(enabled);
}

}  // namespace qrx
