#pragma once

#include <string>

#include "foundation/ZUri.h"

namespace qrx {

// The addresses of the requester's reads, built from the client
// configuration's links. Every outside text goes in encoded.
namespace requester_urls {

inline constexpr char kPageSize[] = "PageSize";
inline constexpr char kPageToken[] = "PageToken";
inline constexpr char kConversationSid[] = "ConversationSid";
// The user's conversations are asked this many at a time, whatever the configuration says.
inline constexpr char kChannelPageSize[] = "100";

// The base with the sid, or identity, as one path segment.
ZUri entryUrl(const ZUri& base, const std::string& segment);
ZUri userChannelListUrl(const ZUri& myChannels, const std::string& pageToken);
ZUri userListUrl(const ZUri& users, const std::string& pageToken, const std::string& channelSid);

// The address a URI is logged as: without its user information.
std::string loggable(const ZUri& uri);
// The URI with its path replaced by an already encoded one.
ZUri withPath(const ZUri& uri, const std::string& path);

}  // namespace requester_urls

// The receipts link of the service: a path with two "%s", the conversation's
// sid and the message's. It is taken only in that form, so that no other
// conversion can read beyond the two sids; a link without a path is used
// unchanged.
class ZMReceiptsPattern {
public:
    explicit ZMReceiptsPattern(ZUri pattern);

    bool usable() const { return usable_; }
    const ZUri& pattern() const { return pattern_; }
    // Only when usable.
    ZUri url(const std::string& pageToken, const std::string& channelSid, const std::string& messageSid) const;

private:
    ZUri pattern_;
    bool usable_ = false;
};

}  // namespace qrx
