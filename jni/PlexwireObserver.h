#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "jni/connectionState.h"
#include "transport/plexwire/IObserver.h"

namespace chat {

class ClientContext;

// The transport's observer of one client: keeps the client context's connection
// state and tells the Java client listener of each state and of token expiry.
// The transport holds it weakly; the context it points to outlives it.
class PlexwireObserver : public qrx::plexwire::IObserver {
public:
    // The transport's judgement of a fatal error that denies the connection.
    static constexpr int kDeniedKind = 14;

    explicit PlexwireObserver(ClientContext* context) : context_(context) {}

    void onConnecting() override;
    void onConnected() override;
    void onNotified() override {}
    // Disconnecting is reported as connecting: the transport is between states.
    void onDisconnecting(const std::string& reason) override;
    void onDisconnected(const std::string& reason) override;
    void onNonFatalError(const std::string& message, int kind) override;
    void onFatalError(const std::string& message, int kind) override;
    void onMessageReceived(const std::string&) override {}
    void onTargetedMessageReceived(const std::string&, const std::shared_ptr<qrx::IZNPayload>&) override {}
    void onTokenExpired() override;
    void onTokenAboutToExpire() override;

private:
    void changeState(int32_t state, const char* text);

    ClientContext* context_;
};

}  // namespace chat
