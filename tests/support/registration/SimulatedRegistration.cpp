/*
 * Carries a request from the simulated-services interface to the registration service and turns
 * its outcome back into a TesselAnswer, chosen by the kind of the outcome. The delay is carried
 * over whatever the kind.
 */
#include "tests/support/registration/SimulatedRegistration.h"

#include <utility>

namespace qrx::testing {

SimulatedRegistration::SimulatedRegistration(std::shared_ptr<RegistrationService> service)
    : service_(std::move(service)) {}

TesselAnswer SimulatedRegistration::handle(const TesselRequest& request) {
    optional<int64_t> timeout;
    // An absent timeout stays absent rather than becoming zero; a present one is passed as a bare
    // count in its own unit.
    if (request.timeout) timeout = request.timeout->count();
    const RegistrationAnswer given =
        service_->handle({request.method, request.url, request.headers, request.body, timeout});
    TesselAnswer answer;
    switch (given.kind) {
        case RegistrationAnswer::Kind::Reply:
            answer.reply.status = given.status;
            answer.reply.body = given.body;
            if (!given.body.empty()) answer.reply.headers.emplace("Content-Type", tessel_wire::kReplyContentType);
            break;
        case RegistrationAnswer::Kind::TransportFailure:
            answer = tessel_wire::transportDownAnswer();
            break;
        case RegistrationAnswer::Kind::NoAnswer:
            answer.kind = TesselAnswer::Kind::Never;
            break;
    }
    // Set after the switch, since the transport-failure case replaces the whole answer and would
    // overwrite a delay set earlier.
    answer.delay = given.delay;
    return answer;
}

void SimulatedRegistration::setFailureHandler(FailureHandler handler) {
    service_->setFailureHandler(std::move(handler));
}

}  // namespace qrx::testing
