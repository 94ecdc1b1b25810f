/*
 * Stores a request's URL, method, headers and timeout and answers that half of the interface. The
 * streams stay pure virtual and the constructor is protected, so only a derived class can be
 * created. URL and headers can be edited in place; method and timeout are fixed at construction.
 */
#pragma once

#include "transport/http/IZNHttpRequest.h"

namespace qrx {

// The fixed part of a request; the body and reply streams are the concrete
// request's.
class ZNHttpRequestBase : public IZNHttpRequest {
public:
    const ZUri& url() const override { return url_; }
    ZUri& url() override { return url_; }
    int16_t method() const override { return method_; }
    const ZNHttpHeaders& headers() const override { return headers_; }
    ZNHttpHeaders& headers() override { return headers_; }
    optional<std::chrono::milliseconds> timeout() const override { return timeout_; }

protected:
    ZNHttpRequestBase(ZUri url, int16_t method, ZNHttpHeaders headers,
                      optional<std::chrono::milliseconds> timeout)
        : url_(std::move(url)), method_(method), headers_(std::move(headers)), timeout_(timeout) {}

private:
    ZUri url_;
    int16_t method_;
    ZNHttpHeaders headers_;
    optional<std::chrono::milliseconds> timeout_;
};

}  // namespace qrx
