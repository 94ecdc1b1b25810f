#pragma once

#include <cstdint>

#include "commands/PostMutationCommand.h"
#include "commands/UserConversationInfo.h"
#include "foundation/optional.h"

namespace qrx {

// Tells the service how far the user has read in one conversation: the index
// of the last message read, or null when nothing is read.
template <typename R>
class ConsumptionReportCommand : public PostMutationCommand<R> {
public:
    ConsumptionReportCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& url,
                             std::chrono::milliseconds timeout, optional<int64_t> lastReadMessageIndex)
        : PostMutationCommand<R>(std::move(executor), "Consumption Report", url, timeout),
          lastReadMessageIndex(lastReadMessageIndex) {}

    nlohmann::json createPayload() const override;

private:
    optional<int64_t> lastReadMessageIndex;
};

extern template class ConsumptionReportCommand<UserConversationInfo>;

}  // namespace qrx
