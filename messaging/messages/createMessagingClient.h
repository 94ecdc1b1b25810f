#pragma once

#include <memory>
#include <string>

#include "messaging/client/ZMClient.h"

namespace qrx {

class IZMCollectionsMaker;

// Assembles the client: the sync client over the transport, the objects
// factory over it, then the client, whose initialisation starts at once. The
// maker builds the messages, participants and users.
std::shared_ptr<ZMClient> createMessagingClient(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                                                const std::string& platform,
                                                std::weak_ptr<IZMClientListener> listener,
                                                std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                                std::shared_ptr<notification::Client> notificationClient,
                                                std::weak_ptr<plexwire::IClient> transport,
                                                std::shared_ptr<IZMCollectionsMaker> maker,
                                                ZMClient::InitializationCallback callback);

// The same with the real messages, participants and users.
std::shared_ptr<ZMClient> createMessagingClient(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                                                const std::string& platform,
                                                std::weak_ptr<IZMClientListener> listener,
                                                std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                                std::shared_ptr<notification::Client> notificationClient,
                                                std::weak_ptr<plexwire::IClient> transport,
                                                ZMClient::InitializationCallback callback);

}  // namespace qrx
