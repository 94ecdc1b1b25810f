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
inline constexpr std::string_view kListsPath = "/v3/Lists";
inline constexpr std::string_view kMapsPath = "/v3/Maps";

// The object type a list or map activity is given.
inline constexpr int kListType = 1;
inline constexpr int kMapType = 2;

// "/v3/Lists" or "/v3/Maps"; std::invalid_argument for another type.
std::string_view collectionPath(int objectType);

// The configured service address as it is written, or the default. A null
// provider counts as one without the key.
std::string serviceAddressText(const IZDConfigurationProvider* configuration);
// That address joined with the collection path.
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
