/*
 * Builds sign-in data with a fixed token and grant, fills in a fake configuration when none is
 * given, and passes both to the transport's own factory with default client metadata.
 */
#include "tests/support/plexwire/makeBridgeClient.h"

#include <utility>

#include "tests/support/FakeConfiguration.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace qrx::testing {

std::shared_ptr<plexwire::IClient> makeBridgeClient(std::weak_ptr<AbstractExecutor> executor,
                                                    std::shared_ptr<IZDConfigurationProvider> configuration) {
    plexwire::AuthData auth;
    auth.token = "token-1";
    auth.activeGrant = "vorta_relays";
    // An explicit null counts as omitted.
    if (!configuration) configuration = std::make_shared<FakeConfiguration>();
    return plexwire::createClient(std::move(executor), std::move(auth), std::move(configuration),
                                  plexwire::ClientMetadata{});
}

}  // namespace qrx::testing
