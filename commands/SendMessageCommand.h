#pragma once

#include <string>
#include <vector>

#include "commands/MessageInfo.h"
#include "commands/PostMutationCommand.h"
#include "foundation/optional.h"

namespace qrx {

// Posts a new message into a conversation. A mutation conflict means the
// service already created the message: it is fetched instead.
template <typename R>
class SendMessageCommand : public PostMutationCommand<R> {
public:
    SendMessageCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& url, std::chrono::milliseconds timeout,
                       std::string body, optional<std::string> subject, optional<std::string> attributes,
                       optional<std::vector<std::string>> mediaSids, optional<std::string> contentSid,
                       optional<std::string> contentVariables)
        : PostMutationCommand<R>(std::move(executor), "Send Message", url, timeout),
          body(std::move(body)),
          subject(std::move(subject)),
          attributes(std::move(attributes)),
          mediaSids(std::move(mediaSids)),
          contentSid(std::move(contentSid)),
          contentVariables(std::move(contentVariables)) {}

    nlohmann::json createPayload() const override;

private:
    std::string body;  // sent also when empty
    optional<std::string> subject;
    optional<std::string> attributes;  // JSON text, sent as a string
    optional<std::vector<std::string>> mediaSids;
    optional<std::string> contentSid;
    optional<std::string> contentVariables;  // JSON text, sent as a string
};

extern template class SendMessageCommand<MessageInfo>;

}  // namespace qrx
