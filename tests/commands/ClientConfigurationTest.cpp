/*
 * Tests the building of a configuration record from the JSON of a service reply.
 * validConfiguration supplies one complete document; the tests read it as it is, or change one
 * value through a JSON pointer and build again, so that a different outcome comes from that one
 * change. Lenient conversions are listed apart from the values that must make the constructor
 * throw. The last test goes a level higher and passes reply text through parseCommandResult, where
 * a parse failure becomes a result instead of an exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/ClientConfiguration.h"
#include "commands/parseCommandResult.h"
#include "tests/support/LogCapture.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Parsed anew on each call, so a test may alter its copy. The keys extra and unknown_option are
// there to show that keys beyond the expected ones do not stop the record from being built.
nlohmann::json validConfiguration() {
    return nlohmann::json::parse(R"({
      "identity": "alice",
      "url": "https://aim.zelkor.com/Client/v2/Configuration",
      "extra": {"ignored": true},
      "options": {
        "consumption_report_interval": "PT10S",
        "user_infos_to_subscribe": 100,
        "reachability_enabled": true,
        "http_cache_interval": "PT5S",
        "my_conversations_page_size": 50,
        "media_attachments_count_limit": 10,
        "media_attachment_size_limit_in_mb": 150,
        "media_attachments_total_size_limit_in_mb": 500,
        "email_bodies_allowed_mime_types": ["text/plain", "text/html"],
        "email_histories_allowed_mime_types": [],
        "unknown_option": 1
      },
      "sync_objects": {"my_conversations": "my_conversations_map", "my_user_info": "my_user_map"},
      "links": {
        "my_conversations": "https://aim.zelkor.com/v1/Users/alice/Conversations",
        "conversations": "https://aim.zelkor.com/v1/Conversations",
        "current_user": "https://aim.zelkor.com/v1/Users/alice",
        "users": "https://aim.zelkor.com/v1/Users",
        "messages_receipts": "https://aim.zelkor.com/v1/Conversations/%s/Messages/%s/Receipts",
        "typing": "https://aim.zelkor.com/v1/Typing",
        "media_service": "https://mcs.zelkor.com/v1",
        "media_set_service": "https://mcs.zelkor.com/v1/MediaSet"
      }
    })");
}

TEST(ClientConfigurationTest, ReadsEveryKey) {
    ClientConfiguration configuration(validConfiguration());
    EXPECT_EQ(configuration.identity, "alice");
    EXPECT_EQ(configuration.url.toString(), "https://aim.zelkor.com/Client/v2/Configuration");
    EXPECT_EQ(configuration.consumptionReportInterval, "PT10S");
    EXPECT_EQ(configuration.userInfosToSubscribe, 100);
    EXPECT_TRUE(configuration.reachabilityEnabled);
    EXPECT_EQ(configuration.httpCacheInterval, "PT5S");
    EXPECT_EQ(configuration.myConversationsPageSize, 50);
    EXPECT_EQ(configuration.mediaAttachmentsCountLimit, 10);
    EXPECT_EQ(configuration.mediaAttachmentSizeLimitInMb, 150);
    EXPECT_EQ(configuration.mediaAttachmentsTotalSizeLimitInMb, 500);
    EXPECT_THAT(configuration.emailBodiesAllowedMimeTypes, ElementsAre("text/plain", "text/html"));
    EXPECT_TRUE(configuration.emailHistoriesAllowedMimeTypes.empty());
    EXPECT_EQ(configuration.myConversationsMapName, "my_conversations_map");
    EXPECT_EQ(configuration.myUserInfoMapName, "my_user_map");
    EXPECT_EQ(configuration.myConversationsLink.toString(), "https://aim.zelkor.com/v1/Users/alice/Conversations");
    EXPECT_EQ(configuration.conversationsLink.toString(), "https://aim.zelkor.com/v1/Conversations");
    EXPECT_EQ(configuration.currentUserLink.toString(), "https://aim.zelkor.com/v1/Users/alice");
    EXPECT_EQ(configuration.usersLink.toString(), "https://aim.zelkor.com/v1/Users");
    EXPECT_EQ(configuration.typingLink.toString(), "https://aim.zelkor.com/v1/Typing");
    EXPECT_EQ(configuration.mediaServiceLink.toString(), "https://mcs.zelkor.com/v1");
    EXPECT_EQ(configuration.mediaSetServiceLink.toString(), "https://mcs.zelkor.com/v1/MediaSet");
}

TEST(ClientConfigurationTest, ConversionsOfNumbersAndLists) {
    struct Case {
        const char* pointer;
        const char* value;
        std::function<void(const ClientConfiguration&)> check;
    };
    // Numbers convert as nlohmann::json converts them: 12.9 is cut to 12 and true counts as 1. For
    // a list, null gives no entries, a lone string gives one, and an object gives its values in
    // key order, so a comes before b although the text names b first.
    const Case cases[] = {
        {"/options/user_infos_to_subscribe", "12.9",
         [](const ClientConfiguration& c) { EXPECT_EQ(c.userInfosToSubscribe, 12); }},
        {"/options/user_infos_to_subscribe", "true",
         [](const ClientConfiguration& c) { EXPECT_EQ(c.userInfosToSubscribe, 1); }},
        {"/options/email_bodies_allowed_mime_types", "null",
         [](const ClientConfiguration& c) { EXPECT_TRUE(c.emailBodiesAllowedMimeTypes.empty()); }},
        {"/options/email_bodies_allowed_mime_types", "\"text/plain\"",
         [](const ClientConfiguration& c) { EXPECT_THAT(c.emailBodiesAllowedMimeTypes, ElementsAre("text/plain")); }},
        {"/options/email_bodies_allowed_mime_types", R"({"b":"x/b","a":"x/a"})",
         [](const ClientConfiguration& c) { EXPECT_THAT(c.emailBodiesAllowedMimeTypes, ElementsAre("x/a", "x/b")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value);
        nlohmann::json json = validConfiguration();
        json[nlohmann::json::json_pointer(c.pointer)] = nlohmann::json::parse(c.value);
        c.check(ClientConfiguration(json));
    }
}

TEST(ClientConfigurationTest, EveryKeyIsRequiredAndTyped) {
    struct Case {
        const char* pointer;
        const char* value;  // null: the key is removed
        // Part of the exception's text. For a removed key it is the key's name, so the error has
        // to say what was missing.
        const char* reason;
    };
    // The whole numbers here lie outside the 32-bit range of -2147483648 to 2147483647. 4294967306
    // is 2^32 + 10, so a plain cast would quietly turn it into 10, a believable limit; the error
    // has to come instead. A string does not count as a number, nor a number as a boolean, though
    // a boolean does pass as a number above.
    const Case cases[] = {
        {"/links/media_set_service", nullptr, "media_set_service"},
        {"/identity", nullptr, "identity"},
        {"/url", nullptr, "url"},
        {"/options/my_conversations_page_size", nullptr, "my_conversations_page_size"},
        {"/options/user_infos_to_subscribe", "\"12\"", "type must be number, but is string"},
        {"/options/user_infos_to_subscribe", "3000000000", "[json.exception.out_of_range.406]"},
        {"/options/my_conversations_page_size", "-2147483649", "[json.exception.out_of_range.406]"},
        {"/options/media_attachments_count_limit", "4294967306", "[json.exception.out_of_range.406]"},
        {"/options/media_attachment_size_limit_in_mb", "3e31", "[json.exception.out_of_range.406]"},
        {"/options/reachability_enabled", "1", "type must be boolean"},
        {"/options/email_bodies_allowed_mime_types", "[1]", "type must be string"},
        {"/links/typing", "\"\"", "URI may not be empty!"},
        {"/url", "\"\"", "URI may not be empty!"},
        {"/sync_objects/my_conversations", nullptr, "my_conversations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        nlohmann::json json = validConfiguration();
        const nlohmann::json::json_pointer pointer(c.pointer);
        if (c.value) {
            json[pointer] = nlohmann::json::parse(c.value);
        } else {
            // Erasing needs the parent object and the last token: for /links/media_set_service
            // that is the object at /links and the key media_set_service. For /identity the parent
            // is the whole document.
            json[pointer.parent_pointer()].erase(pointer.back());
        }
        try {
            ClientConfiguration configuration(json);
            // ADD_FAILURE records the failure without throwing, so the catch below does not
            // mistake it for the expected error.
            ADD_FAILURE() << "built without " << c.pointer;
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
    // A document that is not an object has no keys to look up and must throw too.
    EXPECT_ANY_THROW(ClientConfiguration{nlohmann::json::array()});
}

// A reply nested deeper than any configuration needs fails as any unreadable
// reply does, before a reader walks it.
TEST(ClientConfigurationTest, DeeplyNestedReplyIsAParseFailure) {
    struct Case {
        int depth;
        bool builds;
    };
    // A hundred levels must still build, so the limit cannot be met by refusing nesting outright;
    // ten thousand must fail.
    for (const Case c : {Case{100, true}, Case{10000, false}}) {
        SCOPED_TRACE(c.depth);
        nlohmann::json json = validConfiguration();
        json["options"]["unknown_option"] = "NESTED";
        std::string text = json.dump();
        // The nesting is spliced in as text, so no deep JSON value is built by the test itself.
        // The search includes the quotes, making 8 characters, and so a bare array takes the
        // string's place.
        text.replace(text.find("\"NESTED\""), 8, std::string(c.depth, '[') + std::string(c.depth, ']'));
        testing::LogCapture capture;
        testing::ScopedLogger logger(0);
        const CommandRetrier::Result reply(
            std::make_shared<ZNHttpResponse>(IZNHttpResponse(200, "OK", {}), makeStringPayload(std::move(text))));
        auto result = parseCommandResult<ClientConfiguration>("Get Client Configuration", reply);
        capture.sync();
        if (c.builds) {
            ASSERT_TRUE(result.value);
            EXPECT_EQ(result.value->identity, "alice");
            continue;
        }
        EXPECT_FALSE(result.value);
        // The HTTP reply was a 200, yet the result reports status 0 with code 1: a reply that
        // cannot be read does not pass as a success.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.message, "Failed to parse JSON payload");
        EXPECT_TRUE(capture.contains("Chat VRT | Failed to parse JSON payload: [json.exception.parse_error"));
    }
}

}  // namespace
}  // namespace qrx
