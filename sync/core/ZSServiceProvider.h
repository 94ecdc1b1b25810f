#pragma once

#include <memory>

#include "sync/core/IZSServiceProvider.h"

namespace qrx {

// Holds the three services as given; the fields are written only here, so the
// getters need no lock.
class ZSServiceProvider final : public IZSServiceProvider {
public:
    ZSServiceProvider(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZDConfigurationProvider> configuration,
                      std::weak_ptr<IZNHttpTransport> transport)
        : executor_(std::move(executor)), configuration_(std::move(configuration)), transport_(std::move(transport)) {}

    std::shared_ptr<IZDConfigurationProvider> getConfiguration() override { return configuration_; }
    std::weak_ptr<IZNHttpTransport> getTransport() override { return transport_; }
    std::weak_ptr<AbstractExecutor> getExecutor() override { return executor_; }

private:
    const std::weak_ptr<AbstractExecutor> executor_;
    const std::shared_ptr<IZDConfigurationProvider> configuration_;
    const std::weak_ptr<IZNHttpTransport> transport_;
};

}  // namespace qrx
