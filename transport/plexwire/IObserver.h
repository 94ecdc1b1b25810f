#pragma once

#include <memory>
#include <string>

#include "transport/http/IZNPayload.h"

namespace qrx::plexwire {

// Transport events as every transport user sees them. Calls arrive on a strand
// of the client's executor, one at a time.
class IObserver {
public:
    virtual ~IObserver() = default;

    virtual void onConnecting() = 0;
    virtual void onConnected() = 0;
    virtual void onNotified() = 0;
    virtual void onDisconnecting(const std::string& reason) = 0;
    virtual void onDisconnected(const std::string& reason) = 0;
    // kind 14 marks an access denial.
    virtual void onNonFatalError(const std::string& message, int kind) = 0;
    virtual void onFatalError(const std::string& message, int kind) = 0;
    virtual void onMessageReceived(const std::string& message) = 0;
    virtual void onTargetedMessageReceived(const std::string& messageType,
                                           const std::shared_ptr<IZNPayload>& payload) = 0;
    virtual void onTokenExpired() = 0;
    virtual void onTokenAboutToExpire() = 0;
};

}  // namespace qrx::plexwire
