/*
 * Builds the JSON error replies and the POST commands of the simulated messaging wire, with the
 * body and the header values derived from one set of arguments.
 */
#include "tests/support/messaging/messagingWire.h"

#include <chrono>

namespace qrx::testing::messaging_wire {

nlohmann::json errorBody(int status, int code, const std::string& message) {
    return {{"code", code}, {"message", message}, {"status", status}};
}

TesselReply errorReply(int status, int code, const std::string& message) {
    return jsonReply(status, errorBody(status, code, message));
}

TesselRequest jsonCommand(const std::string& url, const nlohmann::json& body, const std::string& mutationId) {
    // Serialized once, so that Content-Length counts the bytes of the very text that is sent:
    // {"a":1} gives 7.
    const std::string text = body.dump();
    return {"POST",
            url,
            {{kContentTypeHeader, kJsonContentType},
             {kContentLengthHeader, std::to_string(text.size())},
             {kMutationIdHeader, mutationId}},
            text,
            std::chrono::milliseconds(90000)};
}

}  // namespace qrx::testing::messaging_wire
