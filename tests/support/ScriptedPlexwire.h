#pragma once

#include <memory>
#include <string>
#include <utility>

#include "foundation/future.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/plexwire/IClient.h"

namespace qrx::testing {

// The plexwire client as the commands use it: requests only.
class ScriptedPlexwire : public plexwire::IClient {
public:
    explicit ScriptedPlexwire(std::shared_ptr<ScriptedTransport> transport) : transport_(std::move(transport)) {}
    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override {
        return transport_->sendRequest(std::move(request));
    }
    using IZNHttpTransport::sendRequest;
    void addObserver(std::weak_ptr<plexwire::IObserver>) override {}
    void removeObserver(std::weak_ptr<plexwire::IObserver>) override {}
    void connect() override {}
    void notifyObservers() override {}
    future<ZOperationResult<void>> updateToken(const std::string&) override {
        return resolvedFuture(ZOperationResult<void>());
    }
    void disconnect() override {}
    void reconnect() override {}
    void restart() override {}
    void addNotificationType(const std::string&) override {}
    void suspend() override {}
    void resume() override {}
    void reportEvent(const plexwire::StartupEvent&, const std::string&, int32_t) override {}

private:
    const std::shared_ptr<ScriptedTransport> transport_;
};

}  // namespace qrx::testing
