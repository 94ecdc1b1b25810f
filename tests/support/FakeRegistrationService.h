#pragma once

#include <memory>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/registration/RegistrationService.h"

namespace qrx::testing {

// The simulated push-registration service behind an IZNHttpTransport. Every
// departure from what the service accepts is a test failure. Answers arrive on
// the executor, never inside sendRequest: at its next turn, or after a
// scripted delay on its clock. What the transport was sent is recorded as by
// ScriptedTransport.
class FakeRegistrationService : public ScriptedTransport, public std::enable_shared_from_this<FakeRegistrationService> {
public:
    static constexpr const char kBaseUrl[] = "https://ers.test/v1/registrations";

    explicit FakeRegistrationService(std::weak_ptr<AbstractExecutor> executor, std::string baseUrl = kBaseUrl);

    RegistrationService& service() { return service_; }

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;

private:
    void deliverLater(std::size_t index, const RegistrationAnswer& answer);

    const std::weak_ptr<AbstractExecutor> executor_;
    RegistrationService service_;
};

}  // namespace qrx::testing
