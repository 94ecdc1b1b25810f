#pragma once

#include <cstdint>
#include <string>

#include "transport/http/IZNHttpRequest.h"

namespace qrx::testing {

// "POST", "GET", "PUT", "DELETE"; empty for another code.
const char* methodText(int16_t method);

// The body as sent, leaving the request's stream where the transport finds it.
std::string readBody(IZNHttpRequest& request);

}  // namespace qrx::testing
