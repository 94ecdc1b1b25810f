/*
 * Builds the JSON body of an add-participant POST, with an identity or a messaging binding
 * depending on the participant's type.
 */
#include "commands/AddParticipantCommand.h"

namespace qrx {

template <typename R>
nlohmann::json AddParticipantCommand<R>::createPayload() const {
    nlohmann::json body = nlohmann::json::object();
    if (participant.type == kChatType) {
        body.emplace("identity", participant.identity);
    } else {
        // Both addresses are written even when empty; an empty identity is likewise sent in the
        // chat branch.
        body.emplace("messaging_binding", nlohmann::json{{"address", participant.address},
                                                         {"proxy_address", participant.proxyAddress}});
    }
    if (roleSid) body.emplace("role_sid", *roleSid);
    if (!participant.attributes.empty()) body.emplace("attributes", participant.attributes);
    return body;
}

template class AddParticipantCommand<ParticipantInfo>;

}  // namespace qrx
