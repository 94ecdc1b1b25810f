#include "commands/EditMessageCommand.h"

#include "commands/jsonValues.h"

namespace qrx {

template <typename R>
nlohmann::json EditMessageCommand<R>::createPayload() const {
    nlohmann::json payload;  // null, and so the body "null", when neither is set
    if (body) payload.emplace("body", *body);
    putEditedAttributes(payload, attributes);
    return payload;
}

template class EditMessageCommand<MessageInfo>;

}  // namespace qrx
