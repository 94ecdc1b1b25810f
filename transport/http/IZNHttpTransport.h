#pragma once

#include <memory>
#include <type_traits>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "transport/http/IZNHttpRequest.h"
#include "transport/http/IZNHttpResponse.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

// Takes a request and returns a future of its result. Callers hold a transport
// through a weak pointer.
class IZNHttpTransport {
public:
    using Result = ZOperationResult<std::shared_ptr<IZNHttpResponse>>;
    using HttpResult = ZOperationResult<std::shared_ptr<ZNHttpResponse>>;

    virtual ~IZNHttpTransport() = default;

    // Cancelling the future withdraws the request from the transport.
    virtual cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) = 0;
    // The last error the transport saw.
    virtual optional<ZErrorInfo> getLastError() const { return {}; }

    // What every request sender calls: the transport's result as a response over
    // the request's own reply buffer (makeHttpResponse), on the executor of the
    // transport's future, with the transport's cancel function. An implementation's
    // override hides it, so senders call it through this interface.
    template <typename Request, std::enable_if_t<std::is_base_of_v<ZNHttpRequest, Request>, int> = 0>
    cancellable_future<HttpResult> sendRequest(const std::shared_ptr<Request>& request) {
        std::shared_ptr<ZNHttpRequest> held = request;
        return sendRequest(std::shared_ptr<IZNHttpRequest>(held)).then(
            [held](const Result& result) { return makeHttpResponse(result, *held); });
    }
};

}  // namespace qrx
