/*
 * Builds the JSON body of a read-position report.
 */
#include "commands/ConsumptionReportCommand.h"

namespace qrx {

template <typename R>
nlohmann::json ConsumptionReportCommand<R>::createPayload() const {
    nlohmann::json body;
    if (lastReadMessageIndex) {
        body.emplace("last_read_message_index", *lastReadMessageIndex);
    } else {
        // The key is kept with an explicit null, so unset stays distinct from index 0.
        body.emplace("last_read_message_index", nullptr);
    }
    return body;
}

template class ConsumptionReportCommand<UserConversationInfo>;

}  // namespace qrx
