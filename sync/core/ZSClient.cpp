/*
 * Builds the sync services around one transport and opens documents, lists, maps and streams
 * through them. Each open method has the factory make a fresh entity, which openObject opens or
 * creates on the service; handleOpenResult then registers it and answers the caller's future and
 * observer. The mutex guards the service pointers, which shutdown takes away. A null registry_ is
 * the sign that the client has ended, and later opens fail with kClientTerminated.
 */
#include "sync/core/ZSClient.h"

#include <cstdlib>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "foundation/future.h"
#include "sync/core/IZSEntity.h"
#include "sync/core/ZSCoreDataService.h"
#include "sync/core/ZSListenable.h"
#include "sync/core/ZSNotificationRouter.h"
#include "sync/core/ZSRegistry.h"
#include "sync/core/ZSServiceProvider.h"
#include "sync/core/ZSSubscriptions.h"
#include "transport/http/errorCodes.h"
#include "transport/plexwire/IPlexwire.h"

namespace qrx {
namespace {

template <typename Interface>
using OpenResult = ZSOperationResult<std::shared_ptr<Interface>>;
// Shared because the continuations that fulfil the promise are copied and outlive the open call.
template <typename Interface>
using OpenPromise = std::shared_ptr<promise<OpenResult<Interface>>>;

// The common end of every open: register the entity, or take the live one
// already registered for its sid, subscribe it and tell the caller.
template <typename Interface, typename Observer>
void handleOpenResult(const std::shared_ptr<IZSOpenable<Interface>>& entity, const OpenPromise<Interface>& result,
                      const OpenResult<Interface>& outcome, const std::shared_ptr<ZSRegistry>& registry,
                      const std::weak_ptr<Observer>& observer) {
    // A failure is passed on to the future alone; the observer is not told here, and nothing is
    // registered.
    if (!outcome.success) {
        result->setValue(outcome);
        return;
    }
    // Locked once, so that the observer cannot go away between the calls below. If it is already
    // gone, the future is still answered and the entity still subscribed.
    std::shared_ptr<Observer> listener = observer.lock();
    std::shared_ptr<IZSEntity> registered;
    bool reused = false;
    if (std::shared_ptr<IZSEntity> made = std::dynamic_pointer_cast<IZSEntity>(entity)) {
        // Kept for the comparison only, since the pointer itself is moved into the registry call.
        // The entity parameter keeps the object alive, so the address stays valid even when the
        // registry answers another entity.
        const IZSEntity* const fresh = made.get();
        registered = registry->registerEntity(std::move(made));
        reused = registered.get() != fresh;
    }
    // Null in two cases: the made object is no IZSEntity, so nothing was registered, or the
    // registry answered an entity of another kind. Both end in the mismatch error below.
    if (std::shared_ptr<Interface> opened = std::dynamic_pointer_cast<Interface>(registered)) {
        // A live entity already subscribed tells its state on subscribe: the
        // new observer must be among its listeners by then.
        if (!reused) opened->subscribe();
        // The caller gets the registered entity, not necessarily the one made for this call: a
        // second open of a live map's sid delivers the first map, and the newly made one is
        // dropped with the last continuation holding it.
        result->setValue(OpenResult<Interface>::fromValue(opened));
        if (listener) {
            listener->onOpened(opened);
            // Comes after onOpened, so a new observer of a reused entity learns which object it is
            // about before it hears changes from it.
            if (auto listenable = std::dynamic_pointer_cast<ZSListenable<Observer>>(registered)) {
                listenable->addListener(observer);
            }
        }
        if (reused) opened->subscribe();
        return;
    }
    const ZErrorInfo mismatch(0, error_codes::kEntityTypeMismatch, error_codes::kEntityTypeMismatchMessage);
    result->setValue(OpenResult<Interface>::fromError(mismatch));
    if (listener) listener->onError(mismatch);
}

// One algorithm for the four kinds; payload is what a create starts with.
template <typename Interface, typename Observer>
future<OpenResult<Interface>> openObject(std::shared_ptr<IZSOpenable<Interface>> entity,
                                         std::weak_ptr<Observer> observer, const IZSOpenOptions& options,
                                         const std::shared_ptr<ZSRegistry>& registry,
                                         IZSClient::Timeout timeout, nlohmann::json payload) {
    auto result = std::make_shared<promise<OpenResult<Interface>>>(executors::Sync::instance());
    future<OpenResult<Interface>> opened = result->getFuture();
    // Tested before anything is sent. The future has not been returned yet, so no continuation of
    // the caller can run inside this setValue.
    if (!registry) {
        result->setValue(OpenResult<Interface>::fromError(
            ZErrorInfo(0, error_codes::kClientTerminated, error_codes::kClientTerminatedMessage)));
        return opened;
    }
    const int mode = options.mode();
    const std::string uniqueName = options.uniqueName();
    // Only the modes that look an object up need a name. A create with an empty name goes through,
    // and so does an unknown mode such as 7, which is handled as a create.
    if ((mode == IZSOpenOptions::OpenOrCreate || mode == IZSOpenOptions::Open) && uniqueName.empty()) {
        result->setValue(OpenResult<Interface>::fromError(
            ZErrorInfo(0, error_codes::kInvalidUniqueName, error_codes::kInvalidUniqueNameMessage)));
        return opened;
    }
    // Holds the entity and the registry by shared pointer, so an open still under way when
    // shutdown drops the client's registry can finish. Copyable, because the open-or-create path
    // hands it on to a second continuation.
    auto finish = [entity, result, registry, observer](const OpenResult<Interface>& outcome) {
        handleOpenResult(entity, result, outcome, registry, observer);
    };
    if (mode == IZSOpenOptions::Open) {
        entity->open(uniqueName, false, options.strategy(), timeout).then(finish);
    } else if (mode == IZSOpenOptions::OpenOrCreate) {
        // The failure is kept from the observer because "not found" is an expected step here. Any
        // other failure of this first request therefore reaches the caller through the future
        // only. The purpose, ttl and payload are copied into the continuation, as options is only
        // a reference and may be gone when the answer arrives.
        entity->open(uniqueName, true, options.strategy(), timeout)
            .then([entity, finish, uniqueName, purpose = options.purpose(), payload = std::move(payload),
                   ttl = options.ttl(), timeout](const OpenResult<Interface>& outcome) {
                // Only "not found" leads to the create; any other failure is the answer.
                if (outcome.error.status == 404) {
                    // A 404 leads here and its error is dropped: the caller sees only the outcome
                    // of the create. A 500, or a success, takes the other branch unchanged.
                    entity->create(uniqueName, purpose, payload, ttl, timeout).then(finish);
                } else {
                    finish(outcome);
                }
            });
    } else {
        // Any other mode is taken as a create, the default of the options.
        entity->create(uniqueName, options.purpose(), payload, options.ttl(), timeout).then(finish);
    }
    return opened;
}

}  // namespace

std::shared_ptr<IZSClient> ZSClient::create(std::weak_ptr<AbstractExecutor> executor,
                                            std::weak_ptr<IZNHttpTransport> transport,
                                            std::shared_ptr<IZDConfigurationProvider> configuration,
                                            std::shared_ptr<IZSEntityFactory> entityFactory) {
    // The client holds the executor strongly from here on, while the transport stays a weak
    // pointer and may end before the client.
    std::shared_ptr<AbstractExecutor> locked = executor.lock();
    if (!locked) {
        ZLLogLine(logmodule::kTessel, "Client.Factory", LogLevel::Warning) << "Executor is destroyed. Returning nullptr.";
        return nullptr;
    }
    return std::make_shared<ZSClient>(std::move(locked), std::move(transport), std::move(configuration),
                                      std::move(entityFactory));
}

void ZSClient::registerInterest(const std::shared_ptr<plexwire::IClient>& transport) {
    ZSNotificationRouter::registerInterest(transport);
}

ZSClient::ZSClient(std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<IZNHttpTransport> transport,
                   std::shared_ptr<IZDConfigurationProvider> configuration,
                   std::shared_ptr<IZSEntityFactory> entityFactory)
    : ZLLoggable(logmodule::kTessel, "Client"),
      executor_(std::move(executor)),
      configuration_(std::move(configuration)),
      entityFactory_(std::move(entityFactory)) {
    // The order matters: the subscriptions need the service provider, the router needs the
    // subscriptions, and the data service needs the provider and the registry. transport is copied
    // here, not moved, because it is locked again below.
    serviceProvider_ = std::make_shared<ZSServiceProvider>(executor_, configuration_, transport);
    registry_ = std::make_shared<ZSRegistry>();
    subscriptions_ = std::make_shared<ZSSubscriptions>(executor_, serviceProvider_);
    router_ = std::make_shared<ZSNotificationRouter>(std::weak_ptr<IZSNotificationListener>(subscriptions_));
    // The transport answers at once with its connection state, so the
    // subscriptions hear it before the constructor ends.
    if (auto plexwire = std::dynamic_pointer_cast<plexwire::IPlexwire>(transport.lock())) {
        log(LogLevel::Trace) << "Adding plexwire observer for notification router";
        // The transport gets only a weak pointer, so router_ is what keeps the router alive. With
        // a transport that is gone or is no IPlexwire, the router is not attached and the client
        // is built all the same.
        plexwire->addObserver(std::weak_ptr<plexwire::IObserver>(router_));
    }
    dataService_ = std::make_shared<ZSCoreDataService>(serviceProvider_, registry_);
}

ZSClient::~ZSClient() {
    log(LogLevel::Info) << "destructed";
}

// Call with the mutex held, since shutdown resets these pointers. After a shutdown all but the
// executor are null, and the factory is still called with them before openObject refuses the open.
ZSEntityServices ZSClient::entityServices() const {
    return {executor_, registry_, dataService_, subscriptions_};
}

IZSClient::OpenFuture<IZSDocument> ZSClient::openDocument(std::weak_ptr<IZSDocumentObserver> observer,
                                                          const IZSOpenOptions& options, Timeout timeout) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A document is created from data(); the other three kinds start from context().
    return openObject(entityFactory_->makeDocument(entityServices(), observer), observer, options, registry_,
                      timeout, options.data());
}

IZSClient::OpenFuture<IZSList> ZSClient::openList(std::weak_ptr<IZSListObserver> observer,
                                                  const IZSOpenOptions& options, Timeout timeout) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openObject(entityFactory_->makeList(entityServices(), observer), observer, options, registry_, timeout,
                      options.context());
}

IZSClient::OpenFuture<IZSMap> ZSClient::openMap(std::weak_ptr<IZSMapObserver> observer,
                                                const IZSOpenOptions& options, Timeout timeout) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openObject(entityFactory_->makeMap(entityServices(), observer), observer, options, registry_, timeout,
                      options.context());
}

IZSClient::OpenFuture<IZSStream> ZSClient::openStream(std::weak_ptr<IZSStreamObserver> observer,
                                                      const IZSOpenOptions& options, Timeout timeout) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openObject(entityFactory_->makeStream(entityServices(), observer), observer, options, registry_, timeout,
                      options.context());
}

// Can be called again: a second call, even during the first one's wait, finds the pointers null
// and has nothing left to stop.
void ZSClient::shutdown(int timeoutMs) {
    std::shared_ptr<ZSCoreDataService> dataService;
    std::shared_ptr<ZSSubscriptions> subscriptions;
    std::shared_ptr<ZSNotificationRouter> router;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log(LogLevel::Info) << "Shutdown called. Timeout: " << timeoutMs;
        if (serviceProvider_) {
            if (auto plexwire = std::dynamic_pointer_cast<plexwire::IPlexwire>(serviceProvider_->getTransport().lock())) {
                log(LogLevel::Trace) << "Removing plexwire observer for notification router";
                // Detached first, while the provider can still reach the transport.
                plexwire->removeObserver(std::weak_ptr<plexwire::IObserver>(router_));
            }
            serviceProvider_.reset();
        }
        if (registry_) {
            registry_->clear();
            registry_.reset();
        }
        configuration_.reset();
        dataService.swap(dataService_);
        subscriptions.swap(subscriptions_);
        router.swap(router_);
    }
    // Outside the mutex: the abandoned activities answer their callers, whose
    // continuations may call this client again.
    if (dataService) dataService->shutdown(timeoutMs);
    dataService.reset();
    if (subscriptions) subscriptions->shutdown();
    subscriptions.reset();
    router.reset();
    log(LogLevel::Info) << "Shutdown finished.";
}

void ZSClient::simulateCrash() {
    // Ends the whole process without running destructors or exit handlers, so no shutdown takes
    // place.
    std::abort();
}

}  // namespace qrx
