#include "commands/EditUserCommand.h"

#include "foundation/constants.h"

namespace qrx {

template <typename R>
nlohmann::json EditUserCommand<R>::createPayload() const {
    nlohmann::json payload = nlohmann::json::object();
    if (friendlyName) payload.emplace("friendly_name", *friendlyName);
    if (attributes) {
        // Cleared attributes are sent as an empty object.
        payload.emplace("attributes", attributes->empty() ? messaging::kEmptyJsonObject : *attributes);
    }
    return payload;
}

template class EditUserCommand<UserInfo>;

}  // namespace qrx
