/*
 * Compares shared constants with literal copies of their texts, so that a changed header name,
 * configuration key or push type fails a test. Log level names are compared by position, padding
 * included. One message gets a byte-level check because it holds a Cyrillic letter that looks like
 * a Latin one and would be lost if the text were retyped.
 */
#include "foundation/constants.h"

#include <gtest/gtest.h>

namespace qrx {
namespace {

TEST(Constants, GroupsHoldTheirExactTexts) {
    const std::pair<const std::string&, const char*> cases[] = {
        {http_headers::kContentType, "Content-Type"},
        {http_headers::kContentLength, "Content-Length"},
        {http_headers::kContentDisposition, "Content-Disposition"},
        {events::kPlexwireConnect, "plexwire.sdk.connect"},
        {events::kPlexwireInit, "plexwire.sdk.init"},
        {events::kChatClientStartup, "chat.client.startup"},
        {participant_kinds::kChat, "chat"},
        {participant_kinds::kSms, "sms"},
        {participant_kinds::kWhatsapp, "whatsapp"},
        {messaging::kNewMessagePushType, "zelkor.conversations.new_message"},
        {messaging::kAddedToConversationPushType, "zelkor.conversations.added_to_conversation"},
        {messaging::kRemovedFromConversationPushType, "zelkor.conversations.removed_from_conversation"},
        {messaging::kTypingPushType, "zelkor.vorta.typing_indicator"},
        {messaging::kConsumptionPushType, "zelkor.channel.consumption_update"},
        {messaging::kPushConversationKey, "conversation_sid"},
        {messaging::kTypingTimeoutKey, "typing_timeout"},
        {messaging::kContentTypeHeader, "Content-Type"},
        {messaging::kFormContentType, "application/x-www-form-urlencoded; charset=utf-8"},
        {messaging::kJsonContentType, "application/json; charset=utf-8"},
        {messaging::kMutationIdHeader, "X-Zelkor-Mutation-Id"},
        {messaging::kEmptyJsonObject, "{}"},
        {config_keys::kTestsDisableCertificates, "QRXTestsDisableCertificates"},
        {config_keys::kDisableCertificatePinning, "QRXDisableCertificatePinning"},
        {config_keys::kProxySupport, "QRXProxySupport"},
        {config_keys::kActiveGrantProductId, "QRXActiveGrantProductId"},
        {config_keys::kChatServiceAddr, "QRXChatServiceAddr"},
        {config_keys::kSessionCommandTimeout, "QRXSessionCommandTimeout"},
        {config_keys::kMediaLoadingTimeoutMs, "QRXMediaLoadingTimeoutMs"},
        {config_keys::kMediaActiveUploadRequestsLimit, "QRXMediaActiveUploadRequestsLimit"},
        {config_keys::kDataServiceAddr, "QRXDataServiceAddr"},
        {config_keys::kSubscriptionServiceAddr, "QRXSubscriptionServiceAddr"},
        {config_keys::kTesselMaxRetryPeriodMs, "QRXTesselMaxRetryPeriodMs"},
        {config_keys::kTesselMaxPageSize, "QRXTesselMaxPageSize"},
        {config_keys::kPlexwireServiceAddr, "QRXPlexwireServiceAddr"},
        {config_keys::kPlexwireUseProxy, "QRXPlexwireUseProxy"},
        {config_keys::kRegistrationServiceAddr, "QRXRegistrationServiceAddr"},
        {transport_defaults::kWebsocketPath, "/v3/wsconnect"},
        {counter_keys::kUnreadMessagesCount, "unread_messages_count"},
        {counter_keys::kMessagesCount, "messages_count"},
        {counter_keys::kParticipantsCount, "participants_count"},
        {subscription_events::kEstablished, "subscription_established"},
        {subscription_events::kCanceled, "subscription_canceled"},
        {subscription_events::kFailed, "subscription_failed"},
        {registration::kContentTypeHeader, "Content-Type"},
        {registration::kJsonContentType, "application/json"},
        {registration::kContentLengthHeader, "Content-Length"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value, expected);
    // These two defaults are checked loosely: the host must not be empty and the chat address must
    // start with https. rfind with position 0 tries only the start of the text, so it returns 0
    // for a prefix and npos otherwise.
    EXPECT_FALSE(transport_defaults::kDefaultHost.empty());
    EXPECT_EQ(messaging::kDefaultChatServiceAddr.rfind("https://", 0), 0u);
}

// INFO carries a trailing space that makes it five characters, like TRACE, DEBUG and ERROR;
// WARNING, CRITICAL and OFF keep their own lengths.
TEST(Constants, LevelNamesKeepTheirPadding) {
    const std::pair<const char*, size_t> expected[] = {{"TRACE", 5}, {"DEBUG", 5},    {"INFO ", 5}, {"WARNING", 7},
                                                       {"ERROR", 5}, {"CRITICAL", 8}, {"OFF", 3}};
    // The loop below runs to the size of kLogLevelNames and indexes both tables, so a difference
    // in length has to end the test first.
    ASSERT_EQ(kLogLevelNames.size(), std::size(expected));
    for (size_t i = 0; i < kLogLevelNames.size(); ++i) {
        EXPECT_EQ(kLogLevelNames[i], expected[i].first);
        EXPECT_EQ(kLogLevelNames[i].size(), expected[i].second);
    }
}

TEST(Constants, LeftConversationMessageCarriesACyrillicEs) {
    const std::string& m = messaging::kConversationLeftMessage;
    // The sentence in plain Latin letters has 73 one-byte characters; the Cyrillic letter takes
    // two bytes in UTF-8, which gives 74.
    EXPECT_EQ(m.size(), 74u);
    EXPECT_NE(m, "Conversation object cannot be used after conversation is left or deleted.");
    // The word occurs twice, and " is left" selects the second one. The search text begins just
    // after the Cyrillic letter: it is found at 43, so the letter's two bytes are at 41 and 42.
    const size_t at = m.find("onversation is left");
    ASSERT_NE(at, std::string::npos);
    // The cast is needed where char is signed: 0xD1 would then read as -47 and not equal 209.
    EXPECT_EQ(static_cast<unsigned char>(m[at - 2]), 0xD1);
    EXPECT_EQ(static_cast<unsigned char>(m[at - 1]), 0x81);
    size_t chars = 0;
    // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10. 0xD1 is
    // counted and 0x81 is not, so 74 bytes give 73.
    for (unsigned char c : m) chars += (c & 0xC0) != 0x80;
    EXPECT_EQ(chars, 73u);
    EXPECT_EQ(m.rfind("Conversation", 0), 0u);
}

// Comparing whole vectors makes an added, missing or reordered entry fail.
TEST(Constants, ConversationPushTypesHoldTheThreeInOrder) {
    EXPECT_EQ(messaging::kConversationPushTypes,
              (std::vector<std::string>{"zelkor.conversations.new_message",
                                        "zelkor.conversations.added_to_conversation",
                                        "zelkor.conversations.removed_from_conversation"}));
}

}  // namespace
}  // namespace qrx
