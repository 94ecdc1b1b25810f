/*
 * Fixes the address of one message's deletion when the command is constructed; the base class is
 * given the name, address and timeout it works with.
 */
#include "messaging/messages/DeleteMessageCommand.h"

#include <utility>

namespace qrx {

DeleteMessageCommand::DeleteMessageCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& messagesUrl,
                                           std::chrono::milliseconds timeout, const std::string& sid)
    : BaseDeleteCommand(std::move(executor), kName, messagesUrl.withPathSegment(sid), timeout) {}

}  // namespace qrx
