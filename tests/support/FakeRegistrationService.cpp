/*
 * Answers registration requests from a simulated service. sendRequest lets the service judge the
 * request at once, records it through ScriptedTransport, and deliverLater completes the recorded
 * entry by index on the executor.
 */
#include "tests/support/FakeRegistrationService.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/requestText.h"
#include "tests/support/tessel/runLater.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/errorCodes.h"

namespace qrx::testing {

FakeRegistrationService::FakeRegistrationService(std::weak_ptr<AbstractExecutor> executor, std::string baseUrl)
    : executor_(std::move(executor)), service_(std::move(baseUrl)) {
    service_.setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
}

cancellable_future<FakeRegistrationService::Result> FakeRegistrationService::sendRequest(
    std::shared_ptr<IZNHttpRequest> request) {
    RegistrationRequest received{httpMethodName(request->method()), request->url().toString(), request->headers(),
                                 readBody(*request), {}};
    // A request without a timeout leaves timeoutMs as it was initialised.
    if (request->timeout()) received.timeoutMs = request->timeout()->count();
    RegistrationAnswer answer = service_.handle(received);
    cancellable_future<Result> future = ScriptedTransport::sendRequest(request);
    // The index can be looked up only after the send above has recorded the request.
    deliverLater(lastIndexOf(*request), answer);
    return future;
}

void FakeRegistrationService::deliverLater(std::size_t index, const RegistrationAnswer& answer) {
    // Nothing is scheduled here, so this class never completes the request itself.
    if (answer.kind == RegistrationAnswer::Kind::NoAnswer) return;
    Reply reply = answer.kind == RegistrationAnswer::Kind::TransportFailure
                      ? Reply::failure(error_codes::kTransportFailed, "Registration transport failure")
                      : Reply::http(answer.status, answer.body, answer.statusText);
    // The weak reference keeps a waiting answer from prolonging the fake's life; if the fake is
    // gone, the answer is dropped.
    runLater(executor_, answer.delay, [weak = weak_from_this(), index, reply] {
        if (auto self = weak.lock()) self->complete(index, reply);
    });
}

}  // namespace qrx::testing
