/*
 * Callbacks through which the platform transport reports connection changes, errors, messages and
 * token expiry; NativePlexwireAdapter implements them and passes each one on to its IObserver
 * instances. Texts and errors come by value, so an implementation may move them onward.
 */
#pragma once

#include <string>

#include "transport/http/ZErrorInfo.h"

namespace qrx::plexwire {

// Events from the platform transport to the adapter above it.
class INativePlexwireObserver {
public:
    virtual ~INativePlexwireObserver() = default;

    virtual void onConnecting() = 0;
    virtual void onConnected() = 0;
    virtual void onDisconnected(std::string reason) = 0;
    virtual void onNonFatalError(ZErrorInfo error) = 0;
    virtual void onFatalError(ZErrorInfo error) = 0;
    virtual void onMessageReceived(std::string message) = 0;
    virtual void onTargetedMessageReceived(std::string messageType, std::string payload) = 0;
    virtual void onTokenExpired() = 0;
    virtual void onTokenAboutToExpire() = 0;
};

}  // namespace qrx::plexwire
