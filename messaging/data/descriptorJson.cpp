/*
 * Gives descriptors lenient reads: a null object, an unreadable time or a negative number becomes
 * a default instead of an error the caller must handle.
 */
#include "messaging/data/descriptorJson.h"

#include "commands/commandReplies.h"
#include "foundation/timestamps.h"

namespace qrx {

std::shared_ptr<ZMJson> descriptorJson(std::shared_ptr<ZMJson> json, const char* errorLine) {
    if (json) return json;
    vrtLog(LogLevel::Error) << errorLine;
    return std::make_shared<ZMJson>();
}

optional<int64_t> getJsonTimestamp(const ZMJson& json, const std::string& key) {
    return ParseTimestamp(json.getString(key));
}

// A stored 0, a missing key and a negative number such as -5 all read as 0, so callers can't tell
// them apart.
int64_t getJsonNonNegative(const ZMJson& json, const std::string& key) {
    const optional<int64_t> value = json.getOptionalInt64(key);
    return value && *value >= 0 ? *value : 0;
}

}  // namespace qrx
