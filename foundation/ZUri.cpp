/*
 * Splits a URI text into scheme, user info, host, port, path, query and fragment, and puts the
 * parts together again. The constructor moves one position from left to right, and each part
 * starts where the previous one stopped. Parts are stored in their encoded form: parsing and
 * toString() copy them as they are, while addQueryParam(), setQuery() and appendPathSegment() take
 * raw text and encode it. The with... methods change a copy and leave the object alone.
 */
#include "foundation/ZUri.h"

#include <stdexcept>

namespace qrx {
namespace {

// Encoded whatever the caller's reserved set says. "%" is among them, so encoding an already
// encoded text encodes it twice.
constexpr std::string_view kUnsafeCharacters = "%<>{}|\\\"^`!*'()$,[]";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr char kBracketInHost[] = "bracket inside URI host";

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A segment of dots alone would be resolved as "." or ".." by whoever reads the path.
bool isDotSegment(std::string_view segment) {
    return !segment.empty() && segment.find_first_not_of('.') == std::string_view::npos;
}

uint16_t parsePort(std::string_view text) {
    // std::stoul gives the conversion's own errors for a text without digits or beyond unsigned long.
    const unsigned long value = std::stoul(std::string(text), nullptr, 10);
    // 65535 passes and 65536 throws; the cast below would turn the latter into 0.
    if (value > 0xFFFF) throw std::out_of_range("stoul");
    return static_cast<uint16_t>(value);
}

// Gives the text's size instead of npos, so the result can be used directly as the end of a part.
size_t findOrEnd(std::string_view text, std::string_view characters, size_t from) {
    const size_t pos = text.find_first_of(characters, from);
    return pos == std::string_view::npos ? text.size() : pos;
}

}  // namespace

// Works on bytes: a space becomes "%20" and a two-byte UTF-8 character becomes two escapes.
// Unreserved characters stay as they are even when the reserved set names them.
std::string percentEncode(std::string_view text, std::string_view reserved) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isUnreserved(c) && (c < 0x21 || c > 0x7E || kUnsafeCharacters.find(ch) != std::string_view::npos ||
                                 reserved.find(ch) != std::string_view::npos)) {
            out.push_back('%');
            // High four bits first: 0x2F gives "2", then "F".
            out.push_back(kUpperHexDigits[c >> 4]);
            out.push_back(kUpperHexDigits[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// The counterpart of parseAuthority, which stores the host without brackets: "::1" becomes
// "[::1]".
std::string formatUriHost(std::string_view host) {
    // Without the brackets the address's ":" would read as the port's.
    if (host.find(':') == std::string_view::npos) return std::string(host);
    std::string out;
    out.reserve(host.size() + 2);
    out += '[';
    out += host;
    out += ']';
    return out;
}

std::optional<uint16_t> defaultPortForScheme(const std::optional<std::string>& scheme) {
    // An absent scheme equals neither text and ends at no port.
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

ZUri::ZUri(const char* data, size_t length) {
    const std::string_view text(data, length);
    if (text.empty()) throw std::invalid_argument("URI may not be empty!");

    size_t pos = 0;
    if (std::string_view("#./?").find(text[0]) == std::string_view::npos) {
        const size_t stop = text.find_first_of("#./:?");
        // The colon counts only when it comes before the other delimiters: in "a/b:c" the slash is
        // found first, so the whole text is a path.
        if (stop != std::string_view::npos && text[stop] == ':') {
            scheme_ = std::string(text.substr(0, stop));
            pos = stop + 1;
            if (pos == text.size()) throw std::invalid_argument("URI scheme must be followed by authority or path");
            if (text.compare(pos, 2, "//") == 0) {
                pos += 2;
                // The delimiter itself is left for the steps below, so a "/" becomes the first
                // character of the path.
                const size_t end = findOrEnd(text, "#?/", pos);
                parseAuthority(text.substr(pos, end - pos));
                pos = end;
            }
        }
    }

    if (pos < text.size() && text[pos] != '#' && text[pos] != '?') {
        const size_t end = findOrEnd(text, "#?", pos);
        path_ = std::string(text.substr(pos, end - pos));
        pos = end;
    }
    if (pos < text.size() && text[pos] == '?') {
        // Only "#" ends the query; a further "?" belongs to it.
        const size_t end = findOrEnd(text, "#", pos + 1);
        parseQuery(text.substr(pos + 1, end - pos - 1));
        pos = end;
    }
    // The "#" is stored with the fragment, which is why toString() adds none.
    if (pos < text.size() && text[pos] == '#') fragment_ = std::string(text.substr(pos));
}

void ZUri::parseAuthority(std::string_view authority) {
    // With several "@", only the text between the last two is the user info.
    size_t start = 0;
    for (size_t at = authority.find('@'); at != std::string_view::npos; at = authority.find('@', start)) {
        userInfo_ = std::string(authority.substr(start, at - start));
        start = at + 1;
    }
    const std::string_view hostAndPort = authority.substr(start);

    std::string_view host;
    size_t portStart = std::string_view::npos;
    if (!hostAndPort.empty() && hostAndPort[0] == '[') {
        const size_t close = hostAndPort.find(']', 1);
        if (close == std::string_view::npos) throw std::invalid_argument("unterminated IPv6 address");
        host = hostAndPort.substr(1, close - 1);
        // Skips "]" and ":". In "[::1]:80" the bracket closes at 4 and the port starts at 6.
        if (close + 1 < hostAndPort.size() && hostAndPort[close + 1] == ':') portStart = close + 2;
    } else {
        const size_t colon = hostAndPort.find(':');
        // Without a colon the count is npos, and substr then takes the whole text.
        host = hostAndPort.substr(0, colon);
        if (colon != std::string_view::npos) portStart = colon + 1;
    }
    // A host that holds a bracket could not be printed so that it parses again.
    if (host.find_first_of("[]") != std::string_view::npos) throw std::invalid_argument(kBracketInHost);
    if (!host.empty()) host_ = std::string(host);
    // A colon with nothing after it, as in "h:", means no port and not an error.
    if (portStart != std::string_view::npos && portStart < hostAndPort.size()) {
        port_ = parsePort(hostAndPort.substr(portStart));
    }
}

void ZUri::parseQuery(std::string_view text) {
    query_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        // A key without "=" gets an empty value, so "a&b=1" is printed again as "a=&b=1".
        const size_t keyEnd = findOrEnd(text, "=&", pos);
        const std::string_view key = text.substr(pos, keyEnd - pos);
        std::string_view value;
        size_t next = keyEnd;
        if (keyEnd < text.size() && text[keyEnd] == '=') {
            // Only "&" ends a value: "a=b=c" gives the key "a" and the value "b=c".
            next = findOrEnd(text, "&", keyEnd + 1);
            value = text.substr(keyEnd + 1, next - keyEnd - 1);
        }
        // Already in its wire form: encoding it again would turn "%41" into "%2541" and "+" into "%2B".
        query_.emplace_back(key, value);
        // Stepping over the "&" makes every round advance, even when the key is empty.
        pos = next < text.size() ? next + 1 : next;
    }
}

std::string ZUri::toString() const {
    // Needs a scheme: without one, value() throws std::bad_optional_access. A URI parsed from a
    // bare path can still be used through getPathAndQuery().
    std::string out = scheme_.value();
    out += "://";
    if (userInfo_) {
        out += *userInfo_;
        out += '@';
    }
    if (host_) out += formatUriHost(*host_);
    if (port_) {
        out += ':';
        out += std::to_string(*port_);
    }
    out += getPathAndQuery();
    if (fragment_) out += *fragment_;
    return out;
}

std::string ZUri::getPathAndQuery() const { return path_.value_or(std::string()) + queryString(); }

std::string ZUri::queryString() const {
    std::string out;
    for (const QueryParam& param : query_) {
        // The text is empty only before the first parameter, so "?" is written once, and not at
        // all for an empty query.
        out += out.empty() ? '?' : '&';
        out += param.first;
        out += '=';
        out += param.second;
    }
    return out;
}

void ZUri::addQueryParam(std::string_view key, std::string_view value) {
    // Appends without looking for the key, so a repeated key gives a second parameter.
    query_.emplace_back(percentEncode(key, kUriReservedCharacters), percentEncode(value, kUriReservedCharacters));
}

void ZUri::setQuery(const std::vector<QueryParam>& params) {
    query_.clear();
    for (const QueryParam& param : params) addQueryParam(param.first, param.second);
}

std::string encodePathSegment(std::string_view segment) {
    // Dots are unreserved and percentEncode would leave them, so ".." is written out below as
    // "%2E%2E".
    if (!isDotSegment(segment)) return percentEncode(segment, kUriReservedCharacters);
    std::string encoded;
    for (size_t i = 0; i < segment.size(); ++i) encoded += "%2E";
    return encoded;
}

void ZUri::appendPathSegment(std::string_view segment) {
    std::string encoded = encodePathSegment(segment);
    if (path_) {
        // Adds a slash only where one is missing: "/a" and "/a/" followed by "b" both give "/a/b".
        if (!path_->empty() && path_->back() != '/') path_->push_back('/');
        *path_ += encoded;
    } else if (host_ || port_ || userInfo_) {
        // After an authority the path must start with "/", or the segment would join the host.
        path_ = "/" + encoded;
    } else {
        path_ = std::move(encoded);
    }
}

ZUri ZUri::withPathSegment(std::string_view segment) const {
    ZUri copy(*this);
    copy.appendPathSegment(segment);
    return copy;
}

// Unlike appendPathSegment, this takes a path that is already encoded and may hold several
// segments. Slashes at the seam are reduced to one and trailing ones dropped: "/a//" and "/b/c/"
// give "/a/b/c".
void ZUri::appendPath(std::string_view relative) {
    std::string_view base = path_ ? std::string_view(*path_) : std::string_view();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    // Built apart from path_, because base still points into it.
    std::string joined;
    joined.reserve(base.size() + 1 + relative.size());
    joined += base;
    joined += '/';
    joined += relative;
    path_ = std::move(joined);
}

ZUri ZUri::withPath(std::string_view relative) const {
    ZUri copy(*this);
    copy.appendPath(relative);
    return copy;
}

// Has the precondition of toString(): the URI must have a scheme.
std::ostream& operator<<(std::ostream& os, const ZUri& uri) { return os << uri.toString(); }

}  // namespace qrx
