#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/ParticipantInfo.h"
#include "commands/PostMutationCommand.h"
#include "foundation/optional.h"

namespace qrx {

// What a participant to add is, as the command copies it.
struct ParticipantToAdd {
    int32_t type = 0;  // 1 a chat participant (its identity), any other a non-chat one (its addresses)
    std::string identity;
    std::string address;
    std::string proxyAddress;
    std::string attributes;  // JSON text, sent as a string; empty sends none
};

// Adds a chat participant by identity or a non-chat participant by its
// messaging binding; a repeated add reads the participant.
template <typename R>
class AddParticipantCommand : public PostMutationCommand<R> {
public:
    static constexpr int32_t kChatType = 1;

    AddParticipantCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& participantsUrl,
                          std::chrono::milliseconds timeout, optional<std::string> roleSid,
                          const ParticipantToAdd& participant)
        : PostMutationCommand<R>(std::move(executor),
                                 participant.type == kChatType ? "Add chat participant" : "Add non-chat participant",
                                 participantsUrl, timeout),
          roleSid(std::move(roleSid)),
          participant(participant) {}

    nlohmann::json createPayload() const override;

private:
    optional<std::string> roleSid;
    ParticipantToAdd participant;
};

extern template class AddParticipantCommand<ParticipantInfo>;

}  // namespace qrx
