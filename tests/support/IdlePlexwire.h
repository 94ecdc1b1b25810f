#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/plexwire/IClient.h"

namespace qrx::testing {

// A plexwire client for code that only sends requests: every other slot does
// nothing, and a token update succeeds at once.
class IdlePlexwire : public plexwire::IClient {
public:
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
};

}  // namespace qrx::testing
