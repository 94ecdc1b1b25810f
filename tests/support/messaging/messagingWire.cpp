#include "tests/support/messaging/messagingWire.h"

namespace qrx::testing::messaging_wire {

nlohmann::json errorBody(int status, int code, const std::string& message) {
    return {{"code", code}, {"message", message}, {"status", status}};
}

TesselReply errorReply(int status, int code, const std::string& message) {
    return jsonReply(status, errorBody(status, code, message));
}

}  // namespace qrx::testing::messaging_wire
