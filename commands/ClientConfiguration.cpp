/*
 * Builds the configuration in two stages: a Reader converts every value from the JSON, then a
 * private constructor moves the results into the real members. C++ initialises members in the
 * order of their declaration, whatever the initialiser list says, so the Reader's declarations
 * decide which bad key raises first. An exception from a lookup or conversion leaves the public
 * constructor before any member of the configuration has been set.
 */
#include "commands/ClientConfiguration.h"

#include <utility>

#include "foundation/jsonInput.h"

namespace qrx {
namespace {

// Raises for anything but a JSON string; the number 5 is not turned into "5".
std::string text(const nlohmann::json& value) { return value.get<std::string>(); }

// Extracting the string first means that a value of the wrong type raises the JSON library's
// error, and only a real string reaches the URI parser.
ZUri address(const nlohmann::json& value) { return ZUri(value.get<std::string>()); }

// An array gives its elements, a single text itself, null nothing and an
// object its member values in key order; each must be a text.
std::vector<std::string> textList(const nlohmann::json& value) {
    std::vector<std::string> list;
    // A scalar iterates once, over itself, so "text/plain" gives a list of one. In ["text/plain",
    // 5] the second element makes get raise, which fails the whole configuration rather than
    // dropping the entry.
    for (const auto& element : value) list.push_back(element.get<std::string>());
    return list;
}

}  // namespace

// Reads the keys in the reply's documented order, so that the first missing
// key is the one reported; the members are laid out in another order.
struct ClientConfiguration::Reader {
    // Lookups use at() because it raises on a missing key, whereas operator[] on a const JSON
    // object has undefined behaviour there. The root is borrowed, so it must outlive the Reader.
    explicit Reader(const nlohmann::json& root)
        : identity(text(root.at("identity"))),
          url(address(root.at("url"))),
          options(root.at("options")),
          consumptionReportInterval(text(options.at("consumption_report_interval"))),
          userInfosToSubscribe(jsonInteger<int32_t>(options.at("user_infos_to_subscribe"))),
          reachabilityEnabled(options.at("reachability_enabled").get<bool>()),
          httpCacheInterval(text(options.at("http_cache_interval"))),
          myConversationsPageSize(jsonInteger<int32_t>(options.at("my_conversations_page_size"))),
          mediaAttachmentsCountLimit(jsonInteger<int32_t>(options.at("media_attachments_count_limit"))),
          mediaAttachmentSizeLimitInMb(jsonInteger<int32_t>(options.at("media_attachment_size_limit_in_mb"))),
          mediaAttachmentsTotalSizeLimitInMb(
              jsonInteger<int32_t>(options.at("media_attachments_total_size_limit_in_mb"))),
          emailBodiesAllowedMimeTypes(textList(options.at("email_bodies_allowed_mime_types"))),
          emailHistoriesAllowedMimeTypes(textList(options.at("email_histories_allowed_mime_types"))),
          myConversationsMapName(text(root.at("sync_objects").at("my_conversations"))),
          myUserInfoMapName(text(root.at("sync_objects").at("my_user_info"))),
          myConversationsLink(address(root.at("links").at("my_conversations"))),
          conversationsLink(address(root.at("links").at("conversations"))),
          currentUserLink(address(root.at("links").at("current_user"))),
          usersLink(address(root.at("links").at("users"))),
          messagesReceiptsLink(address(root.at("links").at("messages_receipts"))),
          typingLink(address(root.at("links").at("typing"))),
          mediaServiceLink(address(root.at("links").at("media_service"))),
          mediaSetServiceLink(address(root.at("links").at("media_set_service"))) {}

    // From here down, the order of declaration is the order of reading. If both
    // user_infos_to_subscribe and the users link are missing, the former is reported, being
    // declared earlier. Moving a line changes the reported error.
    std::string identity;
    ZUri url;
    // Not a copy: copying walks the whole subtree, however deep the service nested it.
    const nlohmann::json& options;
    // The members read through options have to stay below it, since the reference is unbound until
    // its own turn comes.
    std::string consumptionReportInterval;
    int32_t userInfosToSubscribe;
    bool reachabilityEnabled;
    std::string httpCacheInterval;
    int32_t myConversationsPageSize;
    int32_t mediaAttachmentsCountLimit;
    int32_t mediaAttachmentSizeLimitInMb;
    int32_t mediaAttachmentsTotalSizeLimitInMb;
    std::vector<std::string> emailBodiesAllowedMimeTypes;
    std::vector<std::string> emailHistoriesAllowedMimeTypes;
    std::string myConversationsMapName;
    std::string myUserInfoMapName;
    ZUri myConversationsLink;
    ZUri conversationsLink;
    // Read before usersLink, while ClientConfiguration declares the two the other way round.
    ZUri currentUserLink;
    ZUri usersLink;
    ZUri messagesReceiptsLink;
    ZUri typingLink;
    ZUri mediaServiceLink;
    ZUri mediaSetServiceLink;
};

// The temporary Reader lives until the delegated constructor returns, so its strings and addresses
// can be moved from and its reference into object stays valid. If reading raises, the delegated
// constructor never starts.
ClientConfiguration::ClientConfiguration(const nlohmann::json& object)
    : ClientConfiguration(FromReader{}, Reader(object)) {}

// Each initialiser takes from a different member of the Reader, so the order in which they run has
// no effect on the values. A new setting needs a line here as well as in both structs.
ClientConfiguration::ClientConfiguration(FromReader, Reader&& read)
    : consumptionReportInterval(std::move(read.consumptionReportInterval)),
      userInfosToSubscribe(read.userInfosToSubscribe),
      reachabilityEnabled(read.reachabilityEnabled),
      httpCacheInterval(std::move(read.httpCacheInterval)),
      myConversationsPageSize(read.myConversationsPageSize),
      mediaAttachmentsCountLimit(read.mediaAttachmentsCountLimit),
      mediaAttachmentSizeLimitInMb(read.mediaAttachmentSizeLimitInMb),
      mediaAttachmentsTotalSizeLimitInMb(read.mediaAttachmentsTotalSizeLimitInMb),
      emailBodiesAllowedMimeTypes(std::move(read.emailBodiesAllowedMimeTypes)),
      emailHistoriesAllowedMimeTypes(std::move(read.emailHistoriesAllowedMimeTypes)),
      myConversationsMapName(std::move(read.myConversationsMapName)),
      myUserInfoMapName(std::move(read.myUserInfoMapName)),
      myConversationsLink(std::move(read.myConversationsLink)),
      conversationsLink(std::move(read.conversationsLink)),
      usersLink(std::move(read.usersLink)),
      currentUserLink(std::move(read.currentUserLink)),
      messagesReceiptsLink(std::move(read.messagesReceiptsLink)),
      typingLink(std::move(read.typingLink)),
      mediaServiceLink(std::move(read.mediaServiceLink)),
      mediaSetServiceLink(std::move(read.mediaSetServiceLink)),
      identity(std::move(read.identity)),
      url(std::move(read.url)) {}

}  // namespace qrx
