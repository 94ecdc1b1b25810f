#pragma once

#include <cstddef>
#include <string_view>

// Fixed texts of the PLEXWIRE V3.0 frame, shared by its writer and its parser.
namespace qrx::plexwire::frame {

inline constexpr std::string_view kProtocolName = "PLEXWIRE";
inline constexpr std::string_view kVersion = "V3.0";
// Name, blank, version, blank: what every frame starts with.
inline constexpr std::string_view kPrefix = "PLEXWIRE V3.0 ";
inline constexpr std::string_view kLineEnd = "\r\n";

namespace keys {
inline constexpr const char kActiveGrant[] = "active_grant";
inline constexpr const char kHttpRequest[] = "http_request";
inline constexpr const char kId[] = "id";
inline constexpr const char kMethod[] = "method";
inline constexpr const char kPayloadSize[] = "payload_size";
inline constexpr const char kPayloadType[] = "payload_type";
inline constexpr const char kHeaders[] = "headers";
inline constexpr const char kHost[] = "host";
inline constexpr const char kParams[] = "params";
inline constexpr const char kPath[] = "path";
inline constexpr const char kStatus[] = "status";
inline constexpr const char kCode[] = "code";
inline constexpr const char kHttpStatus[] = "http_status";
inline constexpr const char kHttpHeaders[] = "http_headers";
}  // namespace keys

inline constexpr const char kMessageMethod[] = "message";
inline constexpr std::string_view kReplyMethod = "reply";
inline constexpr const char kDefaultPayloadType[] = "application/json";

// Equal ignoring the case of ASCII letters, as upper-casing in the "C" locale
// compares; the texts compared are ASCII, and asking a locale for every
// character costs more than the comparison itself.
constexpr bool equalsIgnoringCase(std::string_view text, std::string_view expected) {
    if (text.size() != expected.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char a = text[i];
        char b = expected[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

}  // namespace qrx::plexwire::frame
