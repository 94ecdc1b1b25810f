#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/BaseDeleteCommand.h"
#include "commands/ConversationInfo.h"
#include "commands/ParticipantInfo.h"
#include "commands/PostMutationCommand.h"
#include "commands/UserConversationInfo.h"
#include "foundation/optional.h"

namespace qrx {

// The changes a user makes to a conversation as a whole. Names, attributes
// and the notification level come back as changes of the synchronised data,
// not from these replies.

// Posts the user as a participant; a repeated join reads the participant.
template <typename R>
class JoinConversationCommand : public PostMutationCommand<R> {
public:
    JoinConversationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& participantsUrl,
                            std::chrono::milliseconds timeout, std::string identity, optional<std::string> attributes,
                            optional<std::string> roleSid)
        : PostMutationCommand<R>(std::move(executor), "Join Conversation", participantsUrl, timeout),
          identity(std::move(identity)),
          attributes(std::move(attributes)),
          roleSid(std::move(roleSid)) {}

    nlohmann::json createPayload() const override;

private:
    std::string identity;
    optional<std::string> attributes;  // JSON text, sent as a string
    optional<std::string> roleSid;
};

// Deletes the user's own participant resource.
class LeaveConversationCommand : public BaseDeleteCommand {
public:
    // The identity becomes one encoded segment of the participants' address.
    LeaveConversationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& participantsUrl,
                             std::chrono::milliseconds timeout, const std::string& identity);
};

template <typename R>
class EditConversationCommand : public BasePostCommand<R> {
public:
    EditConversationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& conversationUrl,
                            std::chrono::milliseconds timeout, optional<std::string> uniqueName,
                            optional<std::string> friendlyName, optional<std::string> attributes)
        : BasePostCommand<R>(std::move(executor), "Edit Conversation", conversationUrl, timeout),
          uniqueName(std::move(uniqueName)),
          friendlyName(std::move(friendlyName)),
          attributes(std::move(attributes)) {}

    nlohmann::json createPayload() const override;

private:
    optional<std::string> uniqueName;
    optional<std::string> friendlyName;
    optional<std::string> attributes;  // JSON text, sent as a string; empty is sent as "{}"
};

class DestroyConversationCommand : public BaseDeleteCommand {
public:
    DestroyConversationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& conversationUrl,
                               std::chrono::milliseconds timeout);
};

template <typename R>
class EditNotificationLevelCommand : public BasePostCommand<R> {
public:
    // Level 1 is muted, every other the default.
    EditNotificationLevelCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& userConversationUrl,
                                 std::chrono::milliseconds timeout, int32_t level)
        : BasePostCommand<R>(std::move(executor), "Edit Channel Notification Level", userConversationUrl, timeout),
          level(level) {}

    nlohmann::json createPayload() const override;

private:
    int32_t level;
};

extern template class JoinConversationCommand<ParticipantInfo>;
extern template class EditConversationCommand<ConversationInfo>;
extern template class EditNotificationLevelCommand<UserConversationInfo>;

}  // namespace qrx
