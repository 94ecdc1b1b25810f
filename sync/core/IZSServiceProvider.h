#pragma once

#include <memory>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx {

// What the sync services need of the client that owns them.
class IZSServiceProvider {
public:
    virtual std::shared_ptr<IZDConfigurationProvider> getConfiguration() = 0;
    virtual std::weak_ptr<IZNHttpTransport> getTransport() = 0;
    virtual std::weak_ptr<AbstractExecutor> getExecutor() = 0;
    virtual ~IZSServiceProvider() = default;
};

}  // namespace qrx
