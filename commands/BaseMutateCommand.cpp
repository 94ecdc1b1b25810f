/*
 * Draws the mutation identifier once, at construction, so that building the request again from the
 * same command repeats it.
 */
#include "commands/BaseMutateCommand.h"

#include "foundation/identifiers.h"

namespace qrx {

BaseMutateCommand::BaseMutateCommand(std::weak_ptr<AbstractExecutor> executor, const std::string& name, const ZUri& url,
                                     std::chrono::milliseconds timeout)
    : BaseCommand(std::move(executor), name, url, timeout), mutationId(generateUuid()) {}

}  // namespace qrx
