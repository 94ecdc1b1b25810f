#include "commands/EditMessageCommand.h"

#include "foundation/constants.h"

namespace qrx {

template <typename R>
nlohmann::json EditMessageCommand<R>::createPayload() const {
    nlohmann::json payload;  // null, and so the body "null", when neither is set
    if (body) payload.emplace("body", *body);
    if (attributes) {
        // Cleared attributes are sent as an empty object.
        payload.emplace("attributes", attributes->empty() ? messaging::kEmptyJsonObject : *attributes);
    }
    return payload;
}

template class EditMessageCommand<MessageInfo>;

}  // namespace qrx
