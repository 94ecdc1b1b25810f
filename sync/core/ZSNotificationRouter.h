#pragma once

#include <memory>
#include <string>

#include "foundation/ZLLoggable.h"
#include "sync/core/IZSNotificationListener.h"
#include "transport/plexwire/IClient.h"
#include "transport/plexwire/IObserver.h"

namespace qrx {

// Brings pushed Tessel messages and the connection state from the transport to
// the subscriptions. Every targeted message is parsed and passed on; the
// subscriptions decide what is theirs. Keeps no state, so the transport's
// strand and the state replay inside addObserver may both call it.
class ZSNotificationRouter : public plexwire::IObserver,
                             public ZLLoggable,
                             public std::enable_shared_from_this<ZSNotificationRouter> {
public:
    explicit ZSNotificationRouter(std::weak_ptr<IZSNotificationListener> listener);
    ~ZSNotificationRouter() override;

    void onConnecting() override;
    void onConnected() override;
    void onNotified() override {}
    void onDisconnecting(const std::string&) override {}
    void onDisconnected(const std::string& reason) override;
    void onNonFatalError(const std::string& message, int kind) override;
    void onFatalError(const std::string& message, int kind) override;
    void onMessageReceived(const std::string&) override {}
    void onTargetedMessageReceived(const std::string& messageType, const std::shared_ptr<IZNPayload>& payload) override;
    void onTokenExpired() override {}
    void onTokenAboutToExpire() override {}

    // Asks the transport for the message types the Tessel service pushes.
    static void registerInterest(const std::shared_ptr<plexwire::IClient>& client);

private:
    void transportStateChanged(bool enabled);

    const std::weak_ptr<IZSNotificationListener> listener_;
};

}  // namespace qrx
