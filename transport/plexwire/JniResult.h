#pragma once

#include <memory>
#include <string>

#include "transport/http/IZNHttpResponse.h"

namespace qrx::plexwire {

// The outcome of one asynchronous Java call.
struct JniResult {
    bool success = false;
    // The JSON text Java sent; empty when the outcome did not come from Java.
    std::string json;
    // Set only when a reply frame was parsed natively; its body is a range of the frame.
    std::shared_ptr<IZNHttpResponse> response;

    JniResult() = default;
    JniResult(bool success, std::string json, std::shared_ptr<IZNHttpResponse> response = nullptr)
        : success(success), json(std::move(json)), response(std::move(response)) {}

    bool isSuccess() const { return success; }
};

}  // namespace qrx::plexwire
