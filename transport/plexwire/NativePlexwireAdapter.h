#pragma once

#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/Observable.h"
#include "foundation/ZLLoggable.h"
#include "foundation/noncopyable.h"
#include "transport/plexwire/AuthData.h"
#include "transport/plexwire/ClientMetadata.h"
#include "transport/plexwire/IClient.h"
#include "transport/plexwire/INativePlexwire.h"
#include "transport/plexwire/INativePlexwireObserver.h"

namespace qrx::plexwire {

// The one transport object of a client: sends every request through the
// platform transport, remembers the connection state and the last error, and
// passes the platform's events on to its own observers on a strand of the
// client's executor. Always held in a shared pointer (createClient makes it).
class NativePlexwireAdapter : public IClient,
                              public INativePlexwireObserver,
                              public ZLLoggable,
                              public std::enable_shared_from_this<NativePlexwireAdapter>,
                              private nonmovable {
public:
    // Reads the configuration and creates the Java transport bridge.
    NativePlexwireAdapter(const std::shared_ptr<AbstractExecutor>& executor, AuthData authData,
                          std::shared_ptr<IZDConfigurationProvider> configuration, const ClientMetadata& metadata);
    // Over a platform transport made elsewhere.
    NativePlexwireAdapter(const std::shared_ptr<AbstractExecutor>& executor, std::shared_ptr<INativePlexwire> native);
    ~NativePlexwireAdapter() override;

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;
    optional<ZErrorInfo> getLastError() const override;
    void addObserver(std::weak_ptr<IObserver> observer) override;
    void removeObserver(std::weak_ptr<IObserver> observer) override;
    void connect() override;
    void notifyObservers() override;
    future<ZOperationResult<void>> updateToken(const std::string& token) override;
    void disconnect() override;
    void reconnect() override;
    void restart() override;
    void addNotificationType(const std::string& messageType) override;
    void suspend() override;
    void resume() override;
    // This transport keeps no start-up timings.
    void reportEvent(const StartupEvent&, const std::string&, int32_t) override {}

    // The Java wrapper object.
    jobject nativeRef() const;

    void onConnecting() override;
    void onConnected() override;
    void onDisconnected(std::string reason) override;
    void onNonFatalError(ZErrorInfo error) override;
    void onFatalError(ZErrorInfo error) override;
    void onMessageReceived(std::string message) override;
    void onTargetedMessageReceived(std::string messageType, std::string payload) override;
    void onTokenExpired() override;
    void onTokenAboutToExpire() override;

private:
    friend std::shared_ptr<IClient> createClient(std::weak_ptr<AbstractExecutor>, AuthData,
                                                 std::shared_ptr<IZDConfigurationProvider>, const ClientMetadata&);

    template <typename Call>
    void fanOut(Call call);
    void storeError(const ZErrorInfo& error);

    std::shared_ptr<Observable<IObserver>> observers_;
    std::shared_ptr<INativePlexwire> native_;
    std::mutex notificationTypesMutex_;
    std::set<std::string> notificationTypes_;
    mutable std::mutex lastErrorMutex_;
    optional<ZErrorInfo> lastError_;
    // Held while connected_ changes and its event is posted, and while a new
    // observer's catch-up reads it and is posted: so the two keep their order.
    std::mutex stateMutex_;
    std::atomic<bool> connected_{false};
};

// The transport of a new client, registered as the observer of its platform
// transport; null when the executor is gone.
std::shared_ptr<IClient> createClient(std::weak_ptr<AbstractExecutor> executor, AuthData authData,
                                      std::shared_ptr<IZDConfigurationProvider> configuration,
                                      const ClientMetadata& metadata);

}  // namespace qrx::plexwire
