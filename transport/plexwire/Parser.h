#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "transport/http/IZNHttpResponse.h"
#include "transport/http/IZNPayload.h"
#include "transport/plexwire/exception.h"

namespace qrx::plexwire {

// The working state of one parse.
struct ParseContext {
    std::shared_ptr<const std::vector<char>> frame;
    std::shared_ptr<IZNPayload> payload;
    std::string payloadType;
    // A view into the frame, which outlives the parse.
    std::string_view headerText;
    // The parsed header; the parse moves the strings it keeps out of it.
    nlohmann::json header;
    std::string id;
    std::string method;
};

struct ParseResult {
    std::string id;
    // The reply's "status"."code"; -1 for every frame that is not a reply.
    int32_t status = -1;
    // A ZNHttpResponse for a reply, whose payload is a range of the frame itself;
    // null for every other frame.
    std::shared_ptr<IZNHttpResponse> response;
};

// Parses one received frame. Throws qrx::plexwire::exception (code 10, the
// frame's bytes attached) for every malformed frame.
std::shared_ptr<ParseResult> parseFrame(std::shared_ptr<const std::vector<char>> frame);

[[noreturn]] void reportParseError(ParseContext& context, const std::string& message);

}  // namespace qrx::plexwire
