#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/tessel/tesselWire.h"

// The texts of the simulated messaging service's wire.
namespace qrx::testing::messaging_wire {

// The same as the Tessel service's.
using tessel_wire::jsonReply;
using tessel_wire::kContentTypeHeader;
using tessel_wire::kJsonContentType;
using tessel_wire::kReplyContentType;

inline constexpr char kContentLengthHeader[] = "Content-Length";
inline constexpr char kMutationIdHeader[] = "X-Zelkor-Mutation-Id";
inline constexpr char kFormContentType[] = "application/x-www-form-urlencoded; charset=utf-8";
inline constexpr char kTypingField[] = "ChannelSid";

inline constexpr char kTypingMessageType[] = "zelkor.vorta.typing_indicator";
inline constexpr char kNewMessagePush[] = "zelkor.conversations.new_message";
inline constexpr char kAddedPush[] = "zelkor.conversations.added_to_conversation";
inline constexpr char kRemovedPush[] = "zelkor.conversations.removed_from_conversation";
inline constexpr char kConsumptionPush[] = "zelkor.channel.consumption_update";

// The time limit of the reads and of the typing request.
inline constexpr long long kReadTimeoutMs = 60000;

// Error codes of the service's replies.
inline constexpr int kMalformedRequestCode = 50000;
inline constexpr int kNotFoundCode = 50404;
inline constexpr int kAlreadyParticipantCode = 50433;
// The Tessel service's code for a document that does not exist.
inline constexpr int kDocumentNotFoundCode = 54300;

// {"code", "message", "status"}.
nlohmann::json errorBody(int status, int code, const std::string& message);
TesselReply errorReply(int status, int code, const std::string& message);

// A JSON command as the library's commands send it: its length, the mutation
// id and the command time limit.
TesselRequest jsonCommand(const std::string& url, const nlohmann::json& body, const std::string& mutationId);

}  // namespace qrx::testing::messaging_wire
