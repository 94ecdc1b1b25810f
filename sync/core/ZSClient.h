#pragma once

#include <memory>
#include <mutex>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZLLoggable.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSEntityFactory.h"
#include "sync/core/IZSServiceProvider.h"
#include "transport/http/IZNHttpTransport.h"
#include "transport/plexwire/IClient.h"

namespace qrx {

class ZSCoreDataService;
class ZSNotificationRouter;
class ZSRegistry;
class ZSSubscriptions;

// Builds and owns the sync services (service provider, registry,
// subscriptions, notification router, data service), attaches the router to a
// persistent transport, opens entities and shuts the services down in order.
// The open operations and shutdown are serialised by one mutex.
class ZSClient : public IZSClient, public ZLLoggable, public std::enable_shared_from_this<ZSClient> {
public:
    // Null, after a warning, when the executor is gone.
    static std::shared_ptr<IZSClient> create(std::weak_ptr<AbstractExecutor> executor,
                                             std::weak_ptr<IZNHttpTransport> transport,
                                             std::shared_ptr<IZDConfigurationProvider> configuration,
                                             std::shared_ptr<IZSEntityFactory> entityFactory);
    // Asks the transport for the message types of the Tessel service; once,
    // before any client is made.
    static void registerInterest(const std::shared_ptr<plexwire::IClient>& transport);

    ZSClient(std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<IZNHttpTransport> transport,
             std::shared_ptr<IZDConfigurationProvider> configuration, std::shared_ptr<IZSEntityFactory> entityFactory);
    // Does not shut down: a router left on the transport is held there weakly.
    ~ZSClient() override;

    OpenFuture<IZSDocument> openDocument(std::weak_ptr<IZSDocumentObserver> observer, const IZSOpenOptions& options,
                                         Timeout timeout) override;
    OpenFuture<IZSList> openList(std::weak_ptr<IZSListObserver> observer, const IZSOpenOptions& options,
                                 Timeout timeout) override;
    OpenFuture<IZSMap> openMap(std::weak_ptr<IZSMapObserver> observer, const IZSOpenOptions& options,
                               Timeout timeout) override;
    OpenFuture<IZSStream> openStream(std::weak_ptr<IZSStreamObserver> observer, const IZSOpenOptions& options,
                                     Timeout timeout) override;
    // Terminal; a second call does nothing but log.
    void shutdown(int timeoutMs) override;
    [[noreturn]] void simulateCrash() override;

private:
    // With the mutex held.
    ZSEntityServices entityServices() const;

    std::shared_ptr<AbstractExecutor> executor_;
    std::shared_ptr<ZSRegistry> registry_;
    std::shared_ptr<IZSServiceProvider> serviceProvider_;
    std::shared_ptr<ZSCoreDataService> dataService_;
    std::shared_ptr<IZDConfigurationProvider> configuration_;
    std::shared_ptr<ZSSubscriptions> subscriptions_;
    std::shared_ptr<ZSNotificationRouter> router_;
    std::shared_ptr<IZSEntityFactory> entityFactory_;
    std::mutex mutex_;
};

}  // namespace qrx
