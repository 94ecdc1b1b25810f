#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "commands/BasePostCommand.h"
#include "commands/ParticipantInfo.h"

namespace qrx {

// Replaces one participant's attributes.
template <typename R>
class EditParticipantCommand : public BasePostCommand<R> {
public:
    EditParticipantCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& participantUrl,
                           std::chrono::milliseconds timeout, std::string attributes)
        : BasePostCommand<R>(std::move(executor), "Edit Participant", participantUrl, timeout),
          attributes(std::move(attributes)) {}

    nlohmann::json createPayload() const override;

private:
    std::string attributes;  // JSON text, sent as a string; empty is sent as "{}"
};

extern template class EditParticipantCommand<ParticipantInfo>;

}  // namespace qrx
