#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZUri.h"
#include "foundation/optional.h"
#include "sync/core/ZSObjectMetadata.h"

// What every Tessel activity shares: where requests go and how replies are read.
namespace qrx::activity_rules {

// Failures an activity detects itself, building a request or reading a reply.
inline constexpr int32_t kLocalFailureCode = 1400;

// Used when "QRXDataServiceAddr" has no value.
inline constexpr std::string_view kDefaultDataServiceAddr = "https://tessel.zelkor.com";
inline constexpr std::string_view kDocumentsPath = "/v3/Documents";

// The configured service address (or the default) joined with the collection path.
// A null provider counts as one without the key.
ZUri serviceAddress(const IZDConfigurationProvider* configuration, std::string_view collectionPath);

// The ttl to send: none without metadata; the builders leave -1 out.
optional<int32_t> ttlOf(const std::shared_ptr<ZSObjectMetadata>& metadata);

// Required members: a missing member or one of another type raises a JSON
// error; an integer outside the range of int32_t (or not finite) is one too.
std::string requiredString(const nlohmann::json& body, const std::string& key);
int32_t requiredInt32(const nlohmann::json& body, const std::string& key);
const nlohmann::json& requiredValue(const nlohmann::json& body, const std::string& key);
// Empty unless the body is an object holding the key with a value other than
// null; a value that is not a text raises a JSON error.
optional<std::string> optionalString(const nlohmann::json& body, const std::string& key);

}  // namespace qrx::activity_rules
