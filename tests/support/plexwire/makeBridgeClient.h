#pragma once

#include <memory>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "transport/plexwire/IClient.h"

namespace qrx::testing {

// The transport of a test client over the Java bridge (its far end is then
// FarEnd::last()), signed in with a test token; with no configuration, one
// without keys. Null when the executor is gone.
std::shared_ptr<plexwire::IClient> makeBridgeClient(std::weak_ptr<AbstractExecutor> executor,
                                                    std::shared_ptr<IZDConfigurationProvider> configuration = nullptr);

}  // namespace qrx::testing
