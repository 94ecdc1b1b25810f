#include "sync/activities/activityRules.h"

#include "foundation/constants.h"
#include "foundation/jsonInput.h"

namespace qrx::activity_rules {

ZUri serviceAddress(const IZDConfigurationProvider* configuration, std::string_view collectionPath) {
    optional<std::string> configured;
    if (configuration) configured = configuration->get(config_keys::kDataServiceAddr);
    ZUri address(configured ? std::string_view(*configured) : kDefaultDataServiceAddr);
    address.appendPath(collectionPath);
    return address;
}

optional<int32_t> ttlOf(const std::shared_ptr<ZSObjectMetadata>& metadata) {
    if (!metadata) return {};
    return metadata->ttl;
}

const nlohmann::json& requiredValue(const nlohmann::json& body, const std::string& key) { return body.at(key); }

std::string requiredString(const nlohmann::json& body, const std::string& key) {
    return body.at(key).get<std::string>();
}

int32_t requiredInt32(const nlohmann::json& body, const std::string& key) { return jsonInteger<int32_t>(body.at(key)); }

optional<std::string> optionalString(const nlohmann::json& body, const std::string& key) {
    if (!body.is_object()) return {};
    auto found = body.find(key);
    if (found == body.end() || found->is_null()) return {};
    return found->get<std::string>();
}

}  // namespace qrx::activity_rules
