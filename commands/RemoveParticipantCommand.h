#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "commands/BaseDeleteCommand.h"

namespace qrx {

// Deletes one participant resource of a conversation.
class RemoveParticipantCommand : public BaseDeleteCommand {
public:
    // The sid becomes one encoded segment of the participants' address.
    RemoveParticipantCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& participantsUrl,
                             std::chrono::milliseconds timeout, const std::string& sid);
};

}  // namespace qrx
