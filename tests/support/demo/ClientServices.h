#pragma once

#include <memory>
#include <string>
#include <utility>

#include "tests/support/messaging/MessagingService.h"
#include "tests/support/registration/RegistrationService.h"
#include "tests/support/registration/SimulatedRegistration.h"
#include "tests/support/tessel/ServicesByHost.h"
#include "tests/support/tessel/TesselService.h"

namespace qrx::testing {

// What a client made without a region reaches: the simulated Tessel, messaging
// and push-registration services at the addresses the library computes then,
// routed by host, the messaging service's user being the identity given. Every
// subscription is established (after its object's replay), as the service
// does. Empty until seeded. Thread-safe.
class ClientServices : public SimulatedService {
public:
    // The addresses the library computes for an empty region.
    static constexpr char kMessagingAddress[] = "https://aim.zelkor.com";
    static constexpr char kTesselAddress[] = "https://tessel.zelkor.com";
    static constexpr char kRegistrationAddress[] = "https://ers.zelkor.com/v1/registrations";

    explicit ClientServices(std::string identity);
    ClientServices(const ClientServices&) = delete;
    ClientServices& operator=(const ClientServices&) = delete;

    MessagingService& messaging() { return *messaging_; }
    TesselService& tessel() { return *tessel_; }
    RegistrationService& registration() { return *registration_; }

    TesselAnswer handle(const TesselRequest& request) override { return byHost_->handle(request); }
    void flush() override { byHost_->flush(); }
    bool pushesWaiting() const override { return byHost_->pushesWaiting(); }
    void setSink(Sink sink) override { byHost_->setSink(std::move(sink)); }
    void setFailureHandler(FailureHandler handler) override { byHost_->setFailureHandler(std::move(handler)); }
    void setConnectionListener(ConnectionListener listener) override {
        byHost_->setConnectionListener(std::move(listener));
    }
    bool transportUp() const override { return byHost_->transportUp(); }

private:
    const std::shared_ptr<TesselService> tessel_;
    const std::shared_ptr<MessagingService> messaging_;
    const std::shared_ptr<RegistrationService> registration_;
    const std::shared_ptr<ServicesByHost> byHost_;
};

}  // namespace qrx::testing
