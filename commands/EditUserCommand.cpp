/*
 * Builds the JSON body of a user edit from the fields that are set.
 */
#include "commands/EditUserCommand.h"

#include "commands/jsonValues.h"

namespace qrx {

template <typename R>
nlohmann::json EditUserCommand<R>::createPayload() const {
    // With neither field set the body is {}, not null.
    nlohmann::json payload = nlohmann::json::object();
    if (friendlyName) payload.emplace("friendly_name", *friendlyName);
    putEditedAttributes(payload, attributes);
    return payload;
}

template class EditUserCommand<UserInfo>;

}  // namespace qrx
