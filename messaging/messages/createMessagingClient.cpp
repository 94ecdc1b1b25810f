/*
 * Wires up a messaging client from the parts the caller supplies. The sync client is made first
 * because the objects factory takes it over, and the factory in turn is handed to the client.
 * Arguments needed by more than one of these steps are copied until their last use and moved
 * there. The shorter overload only supplies a default maker and leaves the rest to the longer one.
 */
#include "messaging/messages/createMessagingClient.h"

#include <utility>

#include "messaging/conversations/ZMObjectsFactory.h"
#include "messaging/messages/ZMCollectionsMaker.h"
#include "sync/core/ZSClient.h"
#include "sync/entities/ZSEntityFactory.h"
#include "transport/plexwire/IClient.h"

namespace qrx {

std::shared_ptr<ZMClient> createMessagingClient(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                                                const std::string& platform,
                                                std::weak_ptr<IZMClientListener> listener,
                                                std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                                std::shared_ptr<notification::Client> notificationClient,
                                                std::weak_ptr<plexwire::IClient> transport,
                                                std::shared_ptr<IZMCollectionsMaker> maker,
                                                ZMClient::InitializationCallback callback) {
    // Views the transport through its HTTP interface. The strong pointer from lock() lasts only
    // for this statement, so the sync client receives a weak reference and this function does not
    // prolong the transport's life. If the transport has already expired, the reference is empty
    // and assembly still goes on.
    std::weak_ptr<IZNHttpTransport> requests = transport.lock();
    auto syncClient =
        ZSClient::create(executor, requests, configurationProvider, std::make_shared<ZSEntityFactory>());
    // The configuration provider is copied here because the client below still needs it; moving it
    // now would pass a null pointer there.
    auto factory = std::make_shared<ZMObjectsFactory>(std::move(syncClient), configurationProvider, std::move(maker));
    return ZMClient::create(std::move(executor), token, platform, std::move(listener), std::move(configurationProvider),
                            std::move(notificationClient), std::move(transport), std::move(factory),
                            std::move(callback));
}

std::shared_ptr<ZMClient> createMessagingClient(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                                                const std::string& platform,
                                                std::weak_ptr<IZMClientListener> listener,
                                                std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                                std::shared_ptr<notification::Client> notificationClient,
                                                std::weak_ptr<plexwire::IClient> transport,
                                                ZMClient::InitializationCallback callback) {
    // Nine arguments select the overload with a maker, so this does not call itself. Each call
    // makes a new maker.
    return createMessagingClient(std::move(executor), token, platform, std::move(listener),
                                 std::move(configurationProvider), std::move(notificationClient), std::move(transport),
                                 std::make_shared<ZMCollectionsMaker>(), std::move(callback));
}

}  // namespace qrx
