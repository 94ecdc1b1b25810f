#pragma once

#include <string>

#include "transport/http/IZNHttpRequest.h"

namespace qrx::testing {

// The body as sent, leaving the request's stream where the transport finds it.
std::string readBody(IZNHttpRequest& request);

}  // namespace qrx::testing
