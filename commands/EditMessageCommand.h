#pragma once

#include <string>

#include "commands/BasePostCommand.h"
#include "commands/MessageInfo.h"
#include "foundation/optional.h"

namespace qrx {

// Replaces the body or the attributes of an existing message.
template <typename R>
class EditMessageCommand : public BasePostCommand<R> {
public:
    EditMessageCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& url, std::chrono::milliseconds timeout,
                       optional<std::string> body, optional<std::string> attributes)
        : BasePostCommand<R>(std::move(executor), "Edit Message", url, timeout),
          body(std::move(body)),
          attributes(std::move(attributes)) {}

    nlohmann::json createPayload() const override;

private:
    optional<std::string> body;
    optional<std::string> attributes;  // JSON text, sent as a string
};

extern template class EditMessageCommand<MessageInfo>;

}  // namespace qrx
