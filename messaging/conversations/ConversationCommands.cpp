/*
 * Builds the JSON bodies and target addresses of the requests that change a conversation or the
 * user's place in it. The base commands receive the address, name and timeout, while createPayload
 * supplies the body for those that post. Optional fields that are not set are left out of the body
 * rather than sent as null.
 */
#include "messaging/conversations/ConversationCommands.h"

#include "commands/jsonValues.h"

namespace qrx {

template <typename R>
nlohmann::json JoinConversationCommand<R>::createPayload() const {
    nlohmann::json body{{"identity", identity}};
    // Tests presence, not content: an attribute string that is set but empty is still sent.
    if (attributes) body.emplace("attributes", *attributes);
    if (roleSid) body.emplace("role_sid", *roleSid);
    return body;
}

LeaveConversationCommand::LeaveConversationCommand(std::weak_ptr<AbstractExecutor> executor,
                                                   const ZUri& participantsUrl, std::chrono::milliseconds timeout,
                                                   const std::string& identity)
    : BaseDeleteCommand(std::move(executor), "Leave Conversation", participantsUrl.withPathSegment(identity), timeout) {
}

template <typename R>
nlohmann::json EditConversationCommand<R>::createPayload() const {
    // Starts as an object because a default JSON value is null, which would be the body if no
    // field were set.
    nlohmann::json body = nlohmann::json::object();
    if (uniqueName) body.emplace("unique_name", *uniqueName);
    if (friendlyName) body.emplace("friendly_name", *friendlyName);
    putEditedAttributes(body, attributes);
    return body;
}

DestroyConversationCommand::DestroyConversationCommand(std::weak_ptr<AbstractExecutor> executor,
                                                       const ZUri& conversationUrl, std::chrono::milliseconds timeout)
    : BaseDeleteCommand(std::move(executor), "Destroy Conversation", conversationUrl, timeout) {}

template <typename R>
nlohmann::json EditNotificationLevelCommand<R>::createPayload() const {
    return nlohmann::json{{"notification_level", level == 1 ? "muted" : "default"}};
}

// The template bodies are visible only here, so a command used with another reply type needs its
// own instantiation here and a matching extern declaration in the header.
template class JoinConversationCommand<ParticipantInfo>;
template class EditConversationCommand<ConversationInfo>;
template class EditNotificationLevelCommand<UserConversationInfo>;

}  // namespace qrx
