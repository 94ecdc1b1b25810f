#pragma once

#include <cstdint>

namespace qrx {

// Request methods as carried in a request (a 16-bit code). Other codes are
// carried unchanged; the frame writer spells them as an empty method.
enum ZNHttpMethod : int16_t {
    POST = 0,
    GET = 1,
    PUT = 2,
    DELETE = 3,
};

// "POST", "GET", "PUT" or "DELETE"; empty for another code.
const char* httpMethodName(int16_t method);

}  // namespace qrx
