/*
 * Drains the request's body in chunks of up to 256 bytes until a read gives nothing more, then
 * rewinds a ZNHttpRequest's stream.
 */
#include "tests/support/requestText.h"

#include "transport/http/ZNHttpRequest.h"

namespace qrx::testing {

std::string readBody(IZNHttpRequest& request) {
    std::string body;
    char buffer[256];
    for (int n; (n = request.inputStream().read(buffer, sizeof buffer)) > 0;) body.append(buffer, n);
    if (auto* concrete = dynamic_cast<ZNHttpRequest*>(&request)) concrete->inputStream().rewind();
    return body;
}

}  // namespace qrx::testing
