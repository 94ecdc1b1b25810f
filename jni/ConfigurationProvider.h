#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/IZDConfigurationProvider.h"

namespace chat {

// The configuration keys of one Android client: service addresses derived from
// the region, proxy use and the command timeout, fixed at creation. Immutable,
// so every thread reads it without a lock.
class ConfigurationProvider : public qrx::IZDConfigurationProvider {
public:
    using Properties = std::map<std::string, std::string>;

    // Null when the region is not a host label (lower-case letters, digits and
    // inner hyphens, at most 63) or empty: it names the hosts the token goes to.
    // An empty region is the services' default one. Entries of the properties win
    // over the derived keys, except those that switch certificate checks off,
    // which are never stored.
    static std::shared_ptr<qrx::IZDConfigurationProvider> create(const std::string& region, bool useProxy,
                                                                 int32_t commandTimeout, Properties properties);

    explicit ConfigurationProvider(Properties values) : values_(std::move(values)) {}

    qrx::optional<std::string> get(const std::string& key) const override;

private:
    const Properties values_;
};

// The platform the creation thread hands to create, under qrx::config_keys::kPlatform.
inline constexpr char kAndroidPlatform[] = "Android";

}  // namespace chat
