#pragma once

// The shared vocabulary of fixed texts: header names, content types,
// configuration keys, push types, JSON keys and event names. Built before the
// library's entry points run and never changed afterwards, so readers need no lock.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qrx {

// Component of the messaging log lines that belong to no particular object.
inline constexpr std::string_view kVrtLogComponent = "VRT";

namespace http_headers {
inline const std::string kContentType = "Content-Type";
inline const std::string kContentLength = "Content-Length";
inline const std::string kContentDisposition = "Content-Disposition";
}  // namespace http_headers

// Indexed by the logger's level number.
inline constexpr std::array<std::string_view, 7> kLogLevelNames = {
    "TRACE", "DEBUG", "INFO ", "WARNING", "ERROR", "CRITICAL", "OFF",
};

namespace events {
inline const std::string kPlexwireConnect = "plexwire.sdk.connect";
inline const std::string kPlexwireInit = "plexwire.sdk.init";
inline const std::string kChatClientStartup = "chat.client.startup";
}  // namespace events

namespace participant_kinds {
inline const std::string kChat = "chat";
inline const std::string kSms = "sms";
inline const std::string kWhatsapp = "whatsapp";
}  // namespace participant_kinds

namespace messaging {
inline const std::string kDefaultChatServiceAddr = "https://aim.zelkor.com";
inline const std::string kNewMessagePushType = "zelkor.conversations.new_message";
inline const std::string kAddedToConversationPushType = "zelkor.conversations.added_to_conversation";
inline const std::string kRemovedFromConversationPushType = "zelkor.conversations.removed_from_conversation";
inline const std::vector<std::string> kConversationPushTypes = {
    kNewMessagePushType, kAddedToConversationPushType, kRemovedFromConversationPushType};
inline const std::string kTypingPushType = "zelkor.vorta.typing_indicator";
inline const std::string kConsumptionPushType = "zelkor.channel.consumption_update";
inline const std::string kPushConversationKey = "conversation_sid";
// In a typing notification and in the typing service's reply: seconds.
inline const std::string kTypingTimeoutKey = "typing_timeout";
inline const std::string kContentTypeHeader = "Content-Type";
inline const std::string kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";
inline const std::string kJsonContentType = "application/json; charset=utf-8";
inline const std::string kMutationIdHeader = "X-Zelkor-Mutation-Id";
// The second "\xd1\x81onversation" starts with a Cyrillic es, as the service's clients expect.
inline const std::string kConversationLeftMessage =
    "Conversation object cannot be used after \xd1\x81onversation is left or deleted.";
inline const std::string kEmptyJsonObject = "{}";
inline const std::string kShutdownInProgressMessage = "Shutdown in progress";
}  // namespace messaging

namespace config_keys {
inline const std::string kTestsDisableCertificates = "QRXTestsDisableCertificates";
inline const std::string kDisableCertificatePinning = "QRXDisableCertificatePinning";
inline const std::string kProxySupport = "QRXProxySupport";
inline const std::string kActiveGrantProductId = "QRXActiveGrantProductId";
inline const std::string kChatServiceAddr = "QRXChatServiceAddr";
inline const std::string kSessionCommandTimeout = "QRXSessionCommandTimeout";
inline const std::string kMediaLoadingTimeoutMs = "QRXMediaLoadingTimeoutMs";
inline const std::string kMediaActiveUploadRequestsLimit = "QRXMediaActiveUploadRequestsLimit";
inline const std::string kDataServiceAddr = "QRXDataServiceAddr";
inline const std::string kSubscriptionServiceAddr = "QRXSubscriptionServiceAddr";
inline const std::string kTesselMaxRetryPeriodMs = "QRXTesselMaxRetryPeriodMs";
inline const std::string kTesselMaxPageSize = "QRXTesselMaxPageSize";
// Transport keys.
inline const std::string kPlexwireServiceAddr = "QRXPlexwireServiceAddr";
inline const std::string kPlexwireUseProxy = "QRXPlexwireUseProxy";
// Registration address key.
inline const std::string kRegistrationServiceAddr = "QRXRegistrationServiceAddr";
// The endpoint platform a push registration names, as the creation thread hands it.
inline const std::string kPlatform = "platform";
}  // namespace config_keys

namespace transport_defaults {
// Used when "QRXPlexwireServiceAddr" is not set.
inline const std::string kDefaultHost = "wire.zelkor.com";
inline const std::string kWebsocketPath = "/v3/wsconnect";
}  // namespace transport_defaults

namespace counter_keys {
inline const std::string kUnreadMessagesCount = "unread_messages_count";
inline const std::string kMessagesCount = "messages_count";
inline const std::string kParticipantsCount = "participants_count";
}  // namespace counter_keys

namespace subscription_events {
inline const std::string kEstablished = "subscription_established";
inline const std::string kCanceled = "subscription_canceled";
inline const std::string kFailed = "subscription_failed";
}  // namespace subscription_events

namespace registration {
inline const std::string kContentTypeHeader = "Content-Type";
inline const std::string kJsonContentType = "application/json";
inline const std::string kContentLengthHeader = "Content-Length";
}  // namespace registration

namespace tessel {
inline const std::string kRequestIdHeader = "Zelkor-Request-Id";
inline const std::string kRetryAfterHeader = "Retry-After";
// The message types the Tessel service pushes, in the order they are registered.
inline const std::string kDocumentNotificationType = "com.zelkor.qrx.vdx.document";
inline const std::string kListNotificationType = "com.zelkor.qrx.vdx.list";
inline const std::string kMapNotificationType = "com.zelkor.qrx.vdx.map";
inline const std::string kEventNotificationType = "zelkor.tessel.event";
}  // namespace tessel

}  // namespace qrx
