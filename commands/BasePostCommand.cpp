/*
 * Serialises a JSON body and wraps it in a POST request whose headers describe exactly those
 * bytes.
 */
#include "commands/BasePostCommand.h"

#include <string>

#include "foundation/constants.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx::details {

std::shared_ptr<ZNHttpRequest> makeJsonPostRequest(const ZUri& url, std::chrono::milliseconds timeout,
                                                   const std::string& mutationId, const nlohmann::json& body) {
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    // The headers have to be built before text is moved into the payload. size() counts bytes, not
    // characters: {"a":"é"} has 9 characters but gives 10.
    ZNHttpHeaders headers{{http_headers::kContentType, messaging::kJsonContentType},
                          {http_headers::kContentLength, std::to_string(text.size())},
                          {messaging::kMutationIdHeader, mutationId}};
    return makeHttpRequest(url, ZNHttpMethod::POST, std::move(headers), timeout, makeStringPayload(std::move(text)));
}

}  // namespace qrx::details
