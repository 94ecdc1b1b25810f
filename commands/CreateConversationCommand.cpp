#include "commands/CreateConversationCommand.h"

namespace qrx {

template <typename R>
nlohmann::json CreateConversationCommand<R>::createPayload() const {
    // The texts are always sent, empty when the caller chose nothing.
    nlohmann::json payload = {{"unique_name", uniqueName}, {"attributes", attributes}, {"friendly_name", friendlyName}};
    if (type) payload.emplace("type", *type == 0 ? "public" : "private");
    return payload;
}

template class CreateConversationCommand<ConversationInfo>;

}  // namespace qrx
