/*
 * Holds the optional edits of a user until createPayload turns them into a body, while the name,
 * address and timeout go to the base class.
 */
#pragma once

#include <string>

#include "commands/BasePostCommand.h"
#include "commands/UserInfo.h"
#include "foundation/optional.h"

namespace qrx {

// Changes the signed-in user's friendly name or attributes.
template <typename R>
class EditUserCommand : public BasePostCommand<R> {
public:
    EditUserCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& url, std::chrono::milliseconds timeout,
                    optional<std::string> friendlyName, optional<std::string> attributes)
        : BasePostCommand<R>(std::move(executor), "Edit User", url, timeout),
          friendlyName(std::move(friendlyName)),
          attributes(std::move(attributes)) {}

    nlohmann::json createPayload() const override;

private:
    // Unset leaves the key out of the body; an empty string is still sent.
    optional<std::string> friendlyName;
    optional<std::string> attributes;  // JSON text, sent as a string
};

// The template's definition is in the .cpp, so another R needs its own instantiation there.
extern template class EditUserCommand<UserInfo>;

}  // namespace qrx
