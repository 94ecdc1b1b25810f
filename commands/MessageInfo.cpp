/*
 * Reads the message index from a service reply as a 64-bit integer.
 */
#include "commands/MessageInfo.h"

#include "foundation/jsonInput.h"

namespace qrx {

MessageInfo::MessageInfo(const nlohmann::json& object) : index(jsonInteger<int64_t>(object.at("index"))) {}

}  // namespace qrx
