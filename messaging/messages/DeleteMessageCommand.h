#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "commands/BaseDeleteCommand.h"

namespace qrx {

// Deletes one message: its sid becomes one encoded segment of the messages' address.
class DeleteMessageCommand : public BaseDeleteCommand {
public:
    static constexpr char kName[] = "Delete Message";

    DeleteMessageCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& messagesUrl,
                         std::chrono::milliseconds timeout, const std::string& sid);
};

}  // namespace qrx
