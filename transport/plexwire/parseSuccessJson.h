#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "transport/http/ZNHttpHeaders.h"

namespace qrx::plexwire {

// The reply that a successful Java result of a request describes.
struct JavaReply {
    int statusCode = 0;
    std::string status;
    ZNHttpHeaders headers;
    std::string payload;
};

// Raises the JSON library's type error when "statusCode", "status" or "payload"
// is absent or of another type, and its out_of_range error for a "statusCode"
// outside the int range. A "headers" that is not an object is ignored.
JavaReply parseSuccessJson(const nlohmann::json& value);

}  // namespace qrx::plexwire
