#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/ConversationInfo.h"
#include "commands/PostMutationCommand.h"
#include "foundation/optional.h"

namespace qrx {

// Posts a new conversation to the conversations link. A mutation conflict
// means the service already created it: it is fetched instead.
template <typename R>
class CreateConversationCommand : public PostMutationCommand<R> {
public:
    // Type 0 is public, any other private; no type lets the service choose.
    CreateConversationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& conversationsUrl,
                              std::chrono::milliseconds timeout, optional<int32_t> type, std::string uniqueName,
                              std::string attributes, std::string friendlyName)
        : PostMutationCommand<R>(std::move(executor), "Create Conversation", conversationsUrl, timeout),
          type(type),
          uniqueName(std::move(uniqueName)),
          attributes(std::move(attributes)),
          friendlyName(std::move(friendlyName)) {}

    nlohmann::json createPayload() const override;

private:
    optional<int32_t> type;
    std::string uniqueName;
    std::string attributes;  // JSON text, sent as a string
    std::string friendlyName;
};

extern template class CreateConversationCommand<ConversationInfo>;

}  // namespace qrx
