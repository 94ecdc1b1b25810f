#pragma once

#include <chrono>
#include <memory>

#include "commands/BaseGetCommand.h"
#include "commands/ClientConfiguration.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/ZUri.h"

namespace qrx {

inline constexpr const char* kClientConfigurationCommandName = "Get Client Configuration";
inline constexpr const char* kClientConfigurationPath = "/Client/v2/Configuration";

// Fetches the client configuration from the messaging service at its base address.
class ClientConfigurationCommand : public BaseGetCommand<ClientConfiguration> {
public:
    ClientConfigurationCommand(std::weak_ptr<AbstractExecutor> executor, const ZUri& serviceUrl,
                               std::chrono::milliseconds timeout);
};

}  // namespace qrx
