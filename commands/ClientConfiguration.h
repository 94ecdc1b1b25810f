#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/ZUri.h"

namespace qrx {

// The messaging service's client configuration. Every key is required: the
// constructor raises on the first missing or mistyped value, a number outside
// the int range included (the JSON library's error, or the URI parser's for an
// unreadable address), so no partial configuration is ever built.
struct ClientConfiguration {
    explicit ClientConfiguration(const nlohmann::json& object);

    // options
    std::string consumptionReportInterval;  // ISO-8601 duration text
    int32_t userInfosToSubscribe;
    bool reachabilityEnabled;
    std::string httpCacheInterval;  // ISO-8601 duration text
    int32_t myConversationsPageSize;
    int32_t mediaAttachmentsCountLimit;
    int32_t mediaAttachmentSizeLimitInMb;
    int32_t mediaAttachmentsTotalSizeLimitInMb;
    std::vector<std::string> emailBodiesAllowedMimeTypes;
    std::vector<std::string> emailHistoriesAllowedMimeTypes;
    // sync_objects
    std::string myConversationsMapName;
    std::string myUserInfoMapName;
    // links
    ZUri myConversationsLink;
    ZUri conversationsLink;
    ZUri usersLink;
    ZUri currentUserLink;
    ZUri messagesReceiptsLink;
    ZUri typingLink;
    ZUri mediaServiceLink;
    ZUri mediaSetServiceLink;

    std::string identity;
    ZUri url;

private:
    struct Reader;
    struct FromReader {};
    ClientConfiguration(FromReader, Reader&& read);
};

}  // namespace qrx
