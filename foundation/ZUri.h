#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrx {

// The reserved set every URI operation of the library encodes with.
inline constexpr std::string_view kUriReservedCharacters = "?#/:;+@&=";

// Percent-encodes every byte that is not a letter, digit, "-", ".", "_" or "~"
// when it is outside "!".."~", one of the unsafe characters, or in reserved.
std::string percentEncode(std::string_view text, std::string_view reserved);

// One path segment as appendPathSegment writes it: encoded with the reserved
// set, and a segment of dots alone as "%2E" per dot, so that it can never
// climb the path.
std::string encodePathSegment(std::string_view segment);

// 80 for "http", 443 for "https" (exact spelling), otherwise absent.
std::optional<uint16_t> defaultPortForScheme(const std::optional<std::string>& scheme);

// A host as a URI text writes it: an IPv6 address (a host with ":") in brackets.
std::string formatUriHost(std::string_view host);

// An address split into its parts. The parser only splits: it rejects an empty
// text, a scheme with nothing after it, an unterminated IPv6 host, a bracket
// inside a host and a bad port, and never decodes anything. Query keys and
// values are held as they go out: a parsed query as it came, so that an address
// a server gave is sent back unchanged, and added parameters percent-encoded.
class ZUri {
public:
    using QueryParam = std::pair<std::string, std::string>;

    // Throws std::invalid_argument for an empty text, a scheme followed by
    // nothing, an unterminated IPv6 address, a bracket inside a host or a port
    // without digits, and std::out_of_range for a port above 65535.
    ZUri(const char* text, size_t length);
    explicit ZUri(std::string_view text) : ZUri(text.data(), text.size()) {}

    const std::optional<std::string>& scheme() const { return scheme_; }
    // An IPv6 address is held without its brackets.
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<std::string>& path() const { return path_; }
    const std::vector<QueryParam>& query() const { return query_; }
    // Includes its leading "#".
    const std::optional<std::string>& fragment() const { return fragment_; }
    const std::optional<std::string>& userInfo() const { return userInfo_; }
    const std::optional<uint16_t>& port() const { return port_; }

    // The parts as stored, with "://" after the scheme and the host as
    // formatUriHost writes it. Throws std::bad_optional_access when there is no scheme.
    std::string toString() const;
    std::string getPathAndQuery() const;
    // "?k=v&k2=v2", or empty without parameters.
    std::string queryString() const;

    void addQueryParam(std::string_view key, std::string_view value);
    void setQuery(const std::vector<QueryParam>& params);

    // Appends encodePathSegment(segment), adding a "/" when the path does not end with one.
    void appendPathSegment(std::string_view segment);
    ZUri withPathSegment(std::string_view segment) const;

    // Joins the path and a relative path (not encoded) with exactly one "/".
    void appendPath(std::string_view relative);
    ZUri withPath(std::string_view relative) const;

private:
    void parseAuthority(std::string_view authority);
    void parseQuery(std::string_view text);

    std::optional<std::string> scheme_;
    std::optional<std::string> host_;
    std::optional<std::string> path_;
    std::vector<QueryParam> query_;
    std::optional<std::string> fragment_;
    std::optional<std::string> userInfo_;
    std::optional<uint16_t> port_;
};

std::ostream& operator<<(std::ostream& os, const ZUri& uri);

}  // namespace qrx
