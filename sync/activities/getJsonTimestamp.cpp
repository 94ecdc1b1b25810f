/*
 * Looks up a time member that may be absent and leaves the reading of its text to ParseTimestamp.
 */
#include "sync/activities/getJsonTimestamp.h"

#include "foundation/timestamps.h"

namespace qrx {

optional<int64_t> getJsonTimestamp(const nlohmann::json& json, const std::string& key) {
    if (!json.is_object()) return {};
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return {};
    return ParseTimestamp(found->get<std::string>());
}

}  // namespace qrx
