#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http/ZNHttpResponse.h"

namespace qrx::fuzz {

// A service reply written as fuzz input: on the first line the status code in
// decimal and, after a blank, the status text; after the line break the body.
// Without a line break the reply has no body at all.
struct ReplyInput {
    int status = 0;
    std::string statusText;
    std::optional<std::string> body;
};

ReplyInput readReplyInput(std::string_view input);

// The reply as a transport delivers it: no headers, the body as its payload.
std::shared_ptr<ZNHttpResponse> makeResponse(const ReplyInput& reply);

}  // namespace qrx::fuzz
