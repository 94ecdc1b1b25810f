#pragma once

// Reading a messaging-service reply: its JSON body, its error record and its
// mutation-conflict record.

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/optional.h"
#include "transport/http/IZNPayload.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNHttpResponse.h"

namespace qrx {

// The parsed body, of any JSON type; the library's discarded value (after a
// warning) when the body is absent, empty, not JSON or nested too deeply.
// Never raises.
nlohmann::json parseJsonPayload(const std::shared_ptr<IZNPayload>& payload);

// "code" (required, a number within the int range) and "message" (required)
// and "status" when it is a non-negative integer within the int range, else
// the code again.
optional<ZErrorInfo> parseErrorInfo(const nlohmann::json& object);

// The "resource_url" text of a mutation-identifier conflict.
optional<std::string> parseMutationConflict(const nlohmann::json& object);

// The error a reply stands for, empty when it is none: a 202 conflict (status
// 202, code 0, the URL as message), the body's error record, or for a status
// outside 2xx the bare status with its text. An error record of a reply
// outside 2xx that names no status carries the reply's, so that a failed
// reply never passes as a success.
optional<ZErrorInfo> getResponseError(const ZNHttpResponse& response, const nlohmann::json& object);

bool isSuccessStatus(int statusCode);

// A statement of the messaging commands' log component.
inline ZLLogLine vrtLog(LogLevel level) { return ZLLogLine(logmodule::kChat, kVrtLogComponent, level); }

// Streams "[" name "] ", the prefix of every log line of a named command.
struct CommandTag {
    const std::string& name;
};
std::ostream& operator<<(std::ostream& out, const CommandTag& tag);

}  // namespace qrx
