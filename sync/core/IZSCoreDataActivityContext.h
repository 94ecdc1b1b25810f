#pragma once

#include <memory>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx {

// What a running activity sees of the object that runs it.
class IZSCoreDataActivityContext {
public:
    virtual std::shared_ptr<IZDConfigurationProvider> getConfiguration() = 0;
    virtual std::weak_ptr<IZNHttpTransport> getTransport() = 0;
    virtual std::weak_ptr<AbstractExecutor> getExecutor() = 0;
    // Carries no argument: the receiver looks for finished activities itself.
    virtual void onActivityFinished() = 0;
    virtual ~IZSCoreDataActivityContext() = default;
};

}  // namespace qrx
