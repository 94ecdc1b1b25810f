#include "messaging/data/ZMMessageDescriptor.h"

#include "commands/commandReplies.h"
#include "messaging/data/descriptorJson.h"

namespace qrx {

ZMMessageDescriptor::ZMMessageDescriptor(const std::shared_ptr<ZMJson>& json) {
    if (!json) {
        vrtLog(LogLevel::Error) << "last message descriptor: error parsing json";
        return;
    }
    sid_ = json->getString("sid");
    author_ = json->getString("author");
    timestamp_ = json->getString("timestamp");
    // 64 bits: message indexes are, and a wider one must not read as 0.
    index_ = getJsonNonNegative(*json, "index");
}

}  // namespace qrx
