/*
 * Splits fuzz input into a status line and a body and wraps the result as a response object, so
 * that a target can hand a reader any reply.
 */
#include "fuzz/support/replyInput.h"

#include <cstdlib>

#include "transport/http/ZNPayloadHelper.h"

namespace qrx::fuzz {

ReplyInput readReplyInput(std::string_view input) {
    ReplyInput reply;
    // "404 Not Found\nabc" gives 404, "Not Found" and "abc"; "200\n" gives an empty body, which is
    // not the same as none.
    const size_t lineEnd = input.find('\n');
    const std::string_view line = input.substr(0, lineEnd);
    const std::string status(line.substr(0, line.find(' ')));
    reply.status = static_cast<int>(std::strtol(status.c_str(), nullptr, 10));
    if (line.find(' ') != std::string_view::npos) reply.statusText = std::string(line.substr(line.find(' ') + 1));
    if (lineEnd != std::string_view::npos) reply.body = std::string(input.substr(lineEnd + 1));
    return reply;
}

std::shared_ptr<ZNHttpResponse> makeResponse(const ReplyInput& reply) {
    std::shared_ptr<IZNPayload> payload;
    if (reply.body) payload = makeStringPayload(*reply.body);
    return std::make_shared<ZNHttpResponse>(IZNHttpResponse(reply.status, reply.statusText, {}), std::move(payload));
}

}  // namespace qrx::fuzz
