#pragma once

#include <memory>

#include "tests/support/registration/RegistrationService.h"
#include "tests/support/tessel/SimulatedService.h"

namespace qrx::testing {

// The push-registration service as a front end of the simulated services
// drives it, so that it can sit behind a ServicesByHost beside the others. It
// pushes nothing and its transport never goes down. Thread-safe.
class SimulatedRegistration : public SimulatedService {
public:
    explicit SimulatedRegistration(std::shared_ptr<RegistrationService> service);

    RegistrationService& service() { return *service_; }

    TesselAnswer handle(const TesselRequest& request) override;
    void flush() override {}
    bool pushesWaiting() const override { return false; }
    void setSink(Sink) override {}
    void setFailureHandler(FailureHandler handler) override;
    void setConnectionListener(ConnectionListener) override {}
    bool transportUp() const override { return true; }

private:
    const std::shared_ptr<RegistrationService> service_;
};

}  // namespace qrx::testing
