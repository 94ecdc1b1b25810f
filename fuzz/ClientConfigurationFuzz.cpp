// Feeds arbitrary bodies of the client-configuration reply (status 200) to the
// get form's reader, parseCommandResult of ClientConfiguration, as the client's
// initialisation receives it. Nothing throws; a configuration is delivered
// whole, every value as the body gives it, or not at all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ClientConfiguration.h"
#include "commands/parseCommandResult.h"
#include "foundation/durations.h"
#include "fuzz/support/checkedInteger.h"
#include "fuzz/support/outsideJson.h"
#include "fuzz/support/properties.h"
#include "fuzz/support/replyInput.h"

namespace {

using nlohmann::json;
using qrx::ClientConfiguration;
using qrx::fuzz::checkedInteger;
using qrx::fuzz::require;

// The body's number gets a range check of its own, so a reader that wrapped it would be caught:
// 4294967297 cut to 32 bits is 1, but here it has no expected value and the first requirement
// fails. A missing key makes at() throw, and nothing in this target catches that.
void checkInteger(const json& options, const char* key, int32_t read) {
    const std::optional<int32_t> expected = checkedInteger<int32_t>(options.at(key));
    require(expected.has_value(), "an option beyond 32 bits is refused");
    require(read == *expected, "an integer option is the body's");
}

// Order and duplicates are kept, so comparing with the list that was read covers both; an element
// that is not a string makes get throw.
std::vector<std::string> texts(const json& list) {
    std::vector<std::string> out;
    for (const json& element : list) out.push_back(element.get<std::string>());
    return out;
}

// The expected link goes through the same ZUri class, so this shows that a field received the link
// of its own key, not that the class splits addresses correctly.
void checkLink(const json& links, const char* key, const qrx::ZUri& read) {
    const qrx::ZUri expected(links.at(key).get<std::string>());
    require(read.scheme() == expected.scheme() && read.userInfo() == expected.userInfo() &&
                read.host() == expected.host() && read.port() == expected.port() && read.path() == expected.path() &&
                read.query() == expected.query() && read.fragment() == expected.fragment(),
            "a link is the body's address");
}

// Call only with the body of a delivered configuration: the lookups use at() and typed gets, so an
// absent member or a value of another type ends in an uncaught exception. A body without "links",
// for example, must have been refused before this point.
void checkConfiguration(const json& body, const ClientConfiguration& read) {
    const json& options = body.at("options");
    require(read.identity == body.at("identity").get<std::string>(), "the identity is the body's");
    require(read.consumptionReportInterval == options.at("consumption_report_interval").get<std::string>() &&
                read.httpCacheInterval == options.at("http_cache_interval").get<std::string>(),
            "the intervals are the body's");
    // get<bool> takes only a JSON true or false, so a 1 in the body throws here instead of
    // counting as true.
    require(read.reachabilityEnabled == options.at("reachability_enabled").get<bool>(), "reachability is the body's");
    checkInteger(options, "user_infos_to_subscribe", read.userInfosToSubscribe);
    checkInteger(options, "my_conversations_page_size", read.myConversationsPageSize);
    checkInteger(options, "media_attachments_count_limit", read.mediaAttachmentsCountLimit);
    checkInteger(options, "media_attachment_size_limit_in_mb", read.mediaAttachmentSizeLimitInMb);
    checkInteger(options, "media_attachments_total_size_limit_in_mb", read.mediaAttachmentsTotalSizeLimitInMb);
    require(read.emailBodiesAllowedMimeTypes == texts(options.at("email_bodies_allowed_mime_types")) &&
                read.emailHistoriesAllowedMimeTypes == texts(options.at("email_histories_allowed_mime_types")),
            "the mime types are the body's");
    require(read.myConversationsMapName == body.at("sync_objects").at("my_conversations").get<std::string>() &&
                read.myUserInfoMapName == body.at("sync_objects").at("my_user_info").get<std::string>(),
            "the sync objects are the body's");
    const json& links = body.at("links");
    checkLink(links, "my_conversations", read.myConversationsLink);
    checkLink(links, "conversations", read.conversationsLink);
    checkLink(links, "users", read.usersLink);
    checkLink(links, "current_user", read.currentUserLink);
    checkLink(links, "messages_receipts", read.messagesReceiptsLink);
    checkLink(links, "typing", read.typingLink);
    checkLink(links, "media_service", read.mediaServiceLink);
    checkLink(links, "media_set_service", read.mediaSetServiceLink);
    // The client reads both intervals as durations.
    qrx::getSeconds(read.consumptionReportInterval);
    // The results are discarded; what counts is that an accepted interval converts without an
    // exception.
    qrx::getSeconds(read.httpCacheInterval);
}

}  // namespace

// Runs the bytes through the reader as a reply body and, if a configuration comes out, parses the
// same bytes a second time and compares the two field by field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrx::fuzz::ReplyInput reply;
    reply.status = 200;
    // The input has no terminating zero and may contain zeros, so the length is passed along.
    reply.body = std::string(reinterpret_cast<const char*>(data), size);
    const qrx::CommandRetrier::Result transport(qrx::fuzz::makeResponse(reply));
    const auto result =
        qrx::requireValue(qrx::parseCommandResult<ClientConfiguration>("Client Configuration", transport));
    // This fails both ways: on a success without a value and on a failure that still carries one.
    require(result.isSuccessful() == static_cast<bool>(result.value), "a configuration is delivered on success only");
    // For a refused body only the nonzero code is checked; there is no configuration to compare.
    if (!result.value) {
        require(result.code != 0, "a configuration that could not be read is a failure with a code");
        return 0;
    }
    const std::optional<json> body = qrx::fuzz::parseOutsideJson(*reply.body);
    require(body.has_value(), "a body nested too deep is refused");
    checkConfiguration(*body, *result.value);
    return 0;
}
