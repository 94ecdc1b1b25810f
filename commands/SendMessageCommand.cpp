#include "commands/SendMessageCommand.h"

namespace qrx {

template <typename R>
nlohmann::json SendMessageCommand<R>::createPayload() const {
    // The JSON texts are passed on as strings, never parsed: the service reads them itself.
    nlohmann::json payload = {{"body", body}};
    if (subject) payload.emplace("subject", *subject);
    if (attributes) payload.emplace("attributes", *attributes);
    if (mediaSids) payload.emplace("media_sids", *mediaSids);
    if (contentSid) payload.emplace("content_sid", *contentSid);
    if (contentVariables) payload.emplace("content_variables", *contentVariables);
    return payload;
}

template class SendMessageCommand<MessageInfo>;

}  // namespace qrx
