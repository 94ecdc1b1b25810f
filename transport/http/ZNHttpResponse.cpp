/*
 * Joins a transport's header record to the reply buffer its request already holds. Failures are
 * passed on before the response is looked at, so they need not carry one.
 */
#include "transport/http/ZNHttpResponse.h"

#include <stdexcept>
#include <string_view>

#include "foundation/ZLLogLine.h"

namespace qrx {

ZNHttpResponse::ZNHttpResponse(const IZNHttpResponse& header, std::shared_ptr<IZNPayload> payload)
    : IZNHttpResponse(header), payload(std::move(payload)) {
    ZLLogLine line(logmodule::kHttp, "HttpResponse.ctor", LogLevel::Debug);
    if (line.enabled()) {
        std::string_view body;
        // The parameter of the same name has been moved from, so this-> is needed to reach the
        // member. A null or empty payload logs as ''.
        if (this->payload && this->payload->size() > 0) body = {this->payload->data(), this->payload->size()};
        line << "payload '" << body << "'";
    }
}

ZOperationResult<std::shared_ptr<ZNHttpResponse>> makeHttpResponse(
    const ZOperationResult<std::shared_ptr<IZNHttpResponse>>& result, const ZNHttpRequest& request) {
    using Result = ZOperationResult<std::shared_ptr<ZNHttpResponse>>;
    if (!result.isSuccessful()) return makeFailedOperationResult<std::shared_ptr<ZNHttpResponse>>(result);
    // A transport that reports success without a response breaks its contract;
    // failing here keeps the caller from dereferencing null.
    if (!result.value) throw std::logic_error("successful transport result without a response");
    // Copies the header fields but shares the body with the request.
    return Result(std::make_shared<ZNHttpResponse>(*result.value, request.outputStream().payload()));
}

}  // namespace qrx
