// Feeds arbitrary texts to the URI parser: it either splits the text or raises
// one of its documented errors, and a URI it printed parses back to the same
// parts.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/ZUri.h"
#include "fuzz/support/properties.h"

namespace {

using qrx::ZUri;
using qrx::fuzz::require;

bool sameParts(const ZUri& a, const ZUri& b) {
    return a.scheme() == b.scheme() && a.userInfo() == b.userInfo() && a.host() == b.host() && a.port() == b.port() &&
           a.path() == b.path() && a.fragment() == b.fragment();
}

// Printing always writes "://" after the scheme, so a path without a leading
// "/" becomes the authority of the printed text ("a:b" prints as "a://b"):
// only URIs whose path is absent or starts with "/" can survive a round trip.
bool printable(const ZUri& uri) { return uri.scheme() && (!uri.path() || uri.path()->front() == '/'); }

void checkRoundTrip(const ZUri& uri) {
    const std::string printed = uri.toString();
    try {
        const ZUri again(printed);
        require(sameParts(again, uri), "a printed URI parses back to the same parts");
        require(again.query() == uri.query(), "a printed query parses back to the same pairs");
        require(again.toString() == printed, "printing is stable");
    } catch (const std::exception&) {
        require(false, "a printed URI parses again");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ZUri uri(text);
        require(!uri.host() || !uri.host()->empty(), "no empty host is stored");
        require(!uri.path() || !uri.path()->empty(), "no empty path is stored");
        require(!uri.host() || uri.host()->find_first_of("[]") == std::string::npos, "no host holds a bracket");
        require(!uri.fragment() || uri.fragment()->front() == '#', "a fragment starts with #");
        if (printable(uri)) checkRoundTrip(uri);
    } catch (const std::invalid_argument&) {
        // Empty text, scheme without anything after it, unterminated IPv6 address, port without digits,
        // a bracket inside the host.
    } catch (const std::out_of_range&) {
        // A port beyond 65535.
    }
    return 0;
}
