/*
 * Works out the service addresses that requests go to and reads members out of JSON replies.
 * Required members raise an error when absent, while optional ones come back empty.
 */
#include "sync/activities/activityRules.h"

#include <stdexcept>

#include "foundation/constants.h"
#include "foundation/jsonInput.h"

namespace qrx::activity_rules {

std::string_view collectionPath(int objectType) {
    switch (objectType) {
        case kListType:
            return kListsPath;
        case kMapType:
            return kMapsPath;
        default:
            // Throwing keeps a request for an unknown type, such as 3, from going to the wrong
            // collection.
            throw std::invalid_argument("no collection of object type " + std::to_string(objectType));
    }
}

std::string serviceAddressText(const IZDConfigurationProvider* configuration) {
    optional<std::string> configured;
    if (configuration) configured = configuration->get(config_keys::kDataServiceAddr);
    // Only an absent value selects the default; a configured text is returned unchecked, and
    // serviceAddress is where it gets parsed.
    return configured ? *configured : std::string(kDefaultDataServiceAddr);
}

ZUri serviceAddress(const IZDConfigurationProvider* configuration, std::string_view collectionPath) {
    ZUri address(serviceAddressText(configuration));
    address.appendPath(collectionPath);
    return address;
}

optional<int32_t> ttlOf(const std::shared_ptr<ZSObjectMetadata>& metadata) {
    if (!metadata) return {};
    return metadata->ttl;
}

// The reference points into body, so it must not outlive it.
const nlohmann::json& requiredValue(const nlohmann::json& body, const std::string& key) { return body.at(key); }

std::string requiredString(const nlohmann::json& body, const std::string& key) {
    return body.at(key).get<std::string>();
}

// 2147483648, one past the largest int32_t, raises an error instead of wrapping to a negative
// number.
int32_t requiredInt32(const nlohmann::json& body, const std::string& key) { return jsonInteger<int32_t>(body.at(key)); }

optional<std::string> optionalString(const nlohmann::json& body, const std::string& key) {
    if (!body.is_object()) return {};
    auto found = body.find(key);
    // The end test must come first, since an end iterator may not be dereferenced.
    if (found == body.end() || found->is_null()) return {};
    return found->get<std::string>();
}

}  // namespace qrx::activity_rules
