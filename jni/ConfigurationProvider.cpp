/*
 * Builds one client's settings as a string map and answers lookups from it. The creation step
 * checks the region, removes the certificate switches from the caller's entries, then fills in
 * derived values around what is left. The region check must come first, because the region becomes
 * part of every service host name.
 */
#include "jni/ConfigurationProvider.h"

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"

namespace chat {

namespace {

constexpr char kComponent[] = "ConfigurationProvider";
constexpr char kDomain[] = "zelkor.com";
constexpr char kChatHost[] = "aim";
constexpr char kRegistrationHost[] = "ers";
constexpr char kPlexwireHost[] = "wire";
constexpr char kDataHost[] = "tessel";
constexpr char kRegistrationsPath[] = "/v1/registrations";
constexpr char kDefaultPlatform[] = "android";
constexpr char kGrantProductId[] = "vorta_relays";
constexpr size_t kMaxLabelLength = 63;

// Plain ASCII ranges keep the answer independent of the locale; upper-case letters are refused.
bool isLabelCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// [a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?, or empty.
bool isRegion(const std::string& region) {
    // Must precede the next line, since front and back need a non-empty string.
    if (region.empty()) return true;
    if (region.size() > kMaxLabelLength || region.front() == '-' || region.back() == '-') return false;
    for (char c : region) {
        if (!isLabelCharacter(c)) return false;
    }
    return true;
}

// "https://<host>.<region>.<domain>"; without a region the host's default address.
std::string buildServiceUrl(const char* host, const std::string& region) {
    std::string url = std::string("https://") + host + ".";
    if (!region.empty()) url += region + ".";
    return url + kDomain;
}

}  // namespace

std::shared_ptr<qrx::IZDConfigurationProvider> ConfigurationProvider::create(const std::string& region, bool useProxy,
                                                                             int32_t commandTimeout,
                                                                             Properties properties) {
    if (!isRegion(region)) {
        qrx::ZLLogLine(qrx::logmodule::kSdk, kComponent, qrx::LogLevel::Error)
            << "Region is not a host label; no configuration";
        return nullptr;
    }
    // Certificate checks stay on whatever the caller handed in.
    properties.erase(qrx::config_keys::kTestsDisableCertificates);
    properties.erase(qrx::config_keys::kDisableCertificatePinning);

    namespace keys = qrx::config_keys;
    // From here on emplace matters: it leaves an existing key alone, so the caller's entry wins.
    // Assigning with [] would overwrite it.
    properties.emplace(keys::kPlatform, kDefaultPlatform);
    properties.emplace(keys::kChatServiceAddr, buildServiceUrl(kChatHost, region));
    properties.emplace(keys::kRegistrationServiceAddr, buildServiceUrl(kRegistrationHost, region) + kRegistrationsPath);
    properties.emplace(keys::kPlexwireServiceAddr, buildServiceUrl(kPlexwireHost, region));
    properties.emplace(keys::kDataServiceAddr, buildServiceUrl(kDataHost, region));
    properties.emplace(keys::kSubscriptionServiceAddr, buildServiceUrl(kDataHost, region));
    properties.emplace(keys::kActiveGrantProductId, kGrantProductId);
    // Zero or a negative timeout adds neither key, so get returns nullopt for them unless the
    // caller supplied one.
    if (commandTimeout >= 1) {
        properties.emplace(keys::kSessionCommandTimeout, std::to_string(commandTimeout));
        properties.emplace(keys::kTesselMaxRetryPeriodMs, std::to_string(commandTimeout));
    }
    properties.emplace(keys::kPlexwireUseProxy, useProxy ? "true" : "false");
    return std::make_shared<ConfigurationProvider>(std::move(properties));
}

qrx::optional<std::string> ConfigurationProvider::get(const std::string& key) const {
    // An unknown key gives nullopt, which differs from a key stored with an empty value.
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

}  // namespace chat
