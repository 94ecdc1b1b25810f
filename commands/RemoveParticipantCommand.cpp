/*
 * Sets up the delete request for one participant, leaving the rest to the base class.
 */
#include "commands/RemoveParticipantCommand.h"

namespace qrx {

// The address is derived here once, so each command serves a single sid.
RemoveParticipantCommand::RemoveParticipantCommand(std::weak_ptr<AbstractExecutor> executor,
                                                   const ZUri& participantsUrl, std::chrono::milliseconds timeout,
                                                   const std::string& sid)
    : BaseDeleteCommand(std::move(executor), "Remove Participant", participantsUrl.withPathSegment(sid), timeout) {}

}  // namespace qrx
