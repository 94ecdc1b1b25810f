/*
 * Gives every IObserver callback an empty body, so a derived class overrides just the events it
 * needs and is still complete. A pure call added to IObserver needs an empty override here too, or
 * classes relying on this one become abstract.
 */
#pragma once

#include <memory>
#include <string>

#include "transport/plexwire/IObserver.h"

namespace qrx::plexwire {

// For observers that care about a few events only: every call does nothing.
class INotificationObserver : public IObserver {
public:
    void onConnecting() override {}
    void onConnected() override {}
    void onNotified() override {}
    void onDisconnecting(const std::string&) override {}
    void onDisconnected(const std::string&) override {}
    void onNonFatalError(const std::string&, int) override {}
    void onFatalError(const std::string&, int) override {}
    void onMessageReceived(const std::string&) override {}
    void onTargetedMessageReceived(const std::string&, const std::shared_ptr<IZNPayload>&) override {}
    void onTokenExpired() override {}
    void onTokenAboutToExpire() override {}
};

}  // namespace qrx::plexwire
