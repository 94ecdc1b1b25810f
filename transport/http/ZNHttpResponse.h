#pragma once

#include <memory>

#include "transport/http/IZNHttpResponse.h"
#include "transport/http/IZNPayload.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

// A reply with its body. The body is shared with whoever filled it (the
// request's reply buffer, a parsed frame), never copied.
class ZNHttpResponse : public IZNHttpResponse {
public:
    ZNHttpResponse(const IZNHttpResponse& header, std::shared_ptr<IZNPayload> payload);

    std::shared_ptr<IZNPayload> payload;
};

// The caller's view of a transport result: a failure passes on unchanged with no
// response; a success becomes status 0, code 0 and a response over the
// request's reply buffer. A successful result must carry a response.
ZOperationResult<std::shared_ptr<ZNHttpResponse>> makeHttpResponse(
    const ZOperationResult<std::shared_ptr<IZNHttpResponse>>& result, const ZNHttpRequest& request);

}  // namespace qrx
