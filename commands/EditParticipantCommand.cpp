/*
 * Builds the JSON body that carries a participant's new attributes.
 */
#include "commands/EditParticipantCommand.h"

#include "commands/jsonValues.h"

namespace qrx {

template <typename R>
nlohmann::json EditParticipantCommand<R>::createPayload() const {
    // A default-constructed json would be null, not {}.
    nlohmann::json body = nlohmann::json::object();
    putEditedAttributes(body, attributes);
    return body;
}

template class EditParticipantCommand<ParticipantInfo>;

}  // namespace qrx
