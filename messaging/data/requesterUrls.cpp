/*
 * Builds request addresses by copying a configured link and adding path segments or query
 * parameters to the copy, so one link serves many requests. Paging follows one rule throughout: an
 * empty token means the first page and adds no parameter. The receipts pattern is checked once,
 * when it is constructed, and its url method relies on that check.
 */
#include "messaging/data/requesterUrls.h"

#include <string_view>

namespace qrx {
namespace requester_urls {

ZUri entryUrl(const ZUri& base, const std::string& segment) { return base.withPathSegment(segment); }

ZUri userChannelListUrl(const ZUri& myChannels, const std::string& pageToken) {
    ZUri url(myChannels);
    url.addQueryParam(kPageSize, kChannelPageSize);
    if (!pageToken.empty()) url.addQueryParam(kPageToken, pageToken);
    return url;
}

ZUri userListUrl(const ZUri& users, const std::string& pageToken, const std::string& channelSid) {
    ZUri url(users);
    if (!pageToken.empty()) url.addQueryParam(kPageToken, pageToken);
    if (!channelSid.empty()) url.addQueryParam(kConversationSid, channelSid);
    return url;
}

namespace {

// The text of the URI with another path; the user information only when asked.
std::string text(const ZUri& uri, const std::string& path, bool withUserInfo) {
    std::string out;
    // A URI without a scheme is written from its path on, with no host, port or user information.
    if (uri.scheme()) {
        out = *uri.scheme() + "://";
        if (withUserInfo && uri.userInfo()) out += *uri.userInfo() + "@";
        if (uri.host()) out += formatUriHost(*uri.host());
        if (uri.port()) out += ":" + std::to_string(*uri.port());
    }
    return out + path + uri.queryString() + uri.fragment().value_or(std::string());
}

}  // namespace

std::string loggable(const ZUri& uri) { return text(uri, uri.path().value_or(std::string()), false); }

// The user information is kept here, unlike in loggable, because the result is used as an address
// and not as log text.
ZUri withPath(const ZUri& uri, const std::string& path) { return ZUri(text(uri, path, true)); }

}  // namespace requester_urls

namespace {

constexpr std::string_view kTextConversion = "%s";

// Exactly two "%s" and no other "%".
bool twoTextConversions(const std::string& path) {
    int conversions = 0;
    // After a match the search resumes two characters on, past the "%s". "/a/%s/b/%s" counts 2 and
    // passes; "/a%20b/%s/%s" fails at "%2", so a path with percent-encoded text is refused.
    for (size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 2)) {
        if (path.compare(at, kTextConversion.size(), kTextConversion) != 0) return false;
        ++conversions;
    }
    return conversions == 2;
}

}  // namespace

// The check reads the member pattern_, not the parameter, which has been moved from by then;
// pattern_ must therefore stay declared before usable_.
ZMReceiptsPattern::ZMReceiptsPattern(ZUri pattern)
    : pattern_(std::move(pattern)), usable_(!pattern_.path() || twoTextConversions(*pattern_.path())) {}

ZUri ZMReceiptsPattern::url(const std::string& pageToken, const std::string& channelSid,
                            const std::string& messageSid) const {
    ZUri url(pattern_);
    if (const auto& path = pattern_.path()) {
        // Literal substitution: what the sids hold is never read as a format.
        const size_t first = path->find(kTextConversion);
        // Both searches succeed only because the pattern is usable. For "/a/%s/b/%s" first is 3
        // and second is 8, so the middle piece starts at 5 and is 8 - 3 - 2 = 3 long, "/b/"; sids
        // CH1 and IM2 give "/a/CH1/b/IM2".
        const size_t second = path->find(kTextConversion, first + kTextConversion.size());
        std::string filled = path->substr(0, first);
        filled += encodePathSegment(channelSid);
        filled.append(*path, first + kTextConversion.size(), second - first - kTextConversion.size());
        filled += encodePathSegment(messageSid);
        filled.append(*path, second + kTextConversion.size(), std::string::npos);
        url = requester_urls::withPath(pattern_, filled);
    }
    // The token is added last, since url is replaced as a whole when the path is filled in and an
    // earlier parameter would be lost.
    if (!pageToken.empty()) url.addQueryParam(requester_urls::kPageToken, pageToken);
    return url;
}

}  // namespace qrx
