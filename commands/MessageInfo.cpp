#include "commands/MessageInfo.h"

#include "commands/jsonValues.h"

namespace qrx {

MessageInfo::MessageInfo(const nlohmann::json& object) : index(jsonToInt32(object.at("index"))) {}

}  // namespace qrx
