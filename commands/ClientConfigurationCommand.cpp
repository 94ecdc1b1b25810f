#include "commands/ClientConfigurationCommand.h"

#include <utility>

namespace qrx {
namespace {

ZUri configurationUrl(const ZUri& serviceUrl) {
    ZUri url = serviceUrl;
    url.appendPath(kClientConfigurationPath);
    return url;
}

}  // namespace

ClientConfigurationCommand::ClientConfigurationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& serviceUrl,
                                                       std::chrono::milliseconds timeout)
    : BaseGetCommand<ClientConfiguration>(std::move(executor), kClientConfigurationCommandName,
                                          configurationUrl(serviceUrl), timeout) {}

}  // namespace qrx
