#pragma once

#include <string>

#include "transport/http/ZNHttpHeaders.h"

namespace qrx {

// The reply's header record, built by the transport from a reply frame or a
// Java result.
class IZNHttpResponse {
public:
    IZNHttpResponse() = default;
    IZNHttpResponse(int statusCode, std::string status, ZNHttpHeaders headers)
        : statusCode(statusCode), status(std::move(status)), headers(std::move(headers)) {}
    IZNHttpResponse(const IZNHttpResponse&) = default;
    IZNHttpResponse(IZNHttpResponse&&) = default;
    IZNHttpResponse& operator=(const IZNHttpResponse&) = default;
    IZNHttpResponse& operator=(IZNHttpResponse&&) = default;
    virtual ~IZNHttpResponse() = default;

    int statusCode = 0;
    std::string status;
    ZNHttpHeaders headers;
};

}  // namespace qrx
