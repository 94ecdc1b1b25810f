/*
 * Points the generic GET command at the configuration path of the service address; sending,
 * retrying and building the reply are inherited from the base classes.
 */
#include "commands/ClientConfigurationCommand.h"

#include <utility>

namespace qrx {
ClientConfigurationCommand::ClientConfigurationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& serviceUrl,
                                                       std::chrono::milliseconds timeout)
    : BaseGetCommand<ClientConfiguration>(std::move(executor), kClientConfigurationCommandName,
                                          serviceUrl.withPath(kClientConfigurationPath), timeout) {}

}  // namespace qrx
