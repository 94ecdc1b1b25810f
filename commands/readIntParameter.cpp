/*
 * Looks up a configuration key and converts its text with std::stoi, whose two exceptions become a
 * logged warning and the default.
 */
#include "commands/readIntParameter.h"

#include <stdexcept>

#include "foundation/ZLLogLine.h"

namespace qrx {

int readIntParameter(const IZDConfigurationProvider& provider, const std::string& key, int defaultValue) {
    const optional<std::string> value = provider.get(key);
    if (!value) return defaultValue;
    try {
        // Base 10 stops at the first non-digit: "30s" gives 30 and "0x10" gives 0, both without a
        // warning.
        return std::stoi(*value, nullptr, 10);
    } catch (const std::out_of_range&) {
        ZLLogLine(logmodule::kCommon, "Config", LogLevel::Warning)
            << "parameter out of range for " << key << ", using default=" << defaultValue;
    } catch (const std::invalid_argument&) {
        ZLLogLine(logmodule::kCommon, "Config", LogLevel::Warning)
            << "invalid parameter set for " << key << ", using default=" << defaultValue;
    }
    return defaultValue;
}

}  // namespace qrx
