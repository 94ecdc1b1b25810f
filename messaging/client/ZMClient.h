#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/Timer.h"
#include "foundation/ZMState.h"
#include "foundation/ZMStateMachine.h"
#include "foundation/ZUri.h"
#include "messaging/data/IZMClientListener.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMMediaSettings.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "notification/ChannelType.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

namespace notification {
class Client;
}

struct ClientConfiguration;
class ZMClient;
class ZMHTTPRequesterInternal;
class ZMTypingIndicatorInternal;

// The client's state objects: each answers the client's events as its state allows.
class ZMClientState : public ZMState {
public:
    explicit ZMClientState(ZMClient* client) : client(client) {}
    virtual void initialize(const std::shared_ptr<IZDConfigurationProvider>& /*provider*/) {}
    virtual void onInitializationDone() {}
    virtual void updateToken(const std::string& token, const ZMResultCallback& callback);
    virtual std::shared_ptr<ZMChannelsInternal> getChannels() { return nullptr; }
    virtual std::shared_ptr<ZMUsersInternal> getUsers() { return nullptr; }
    virtual void onInitializationFailed(const ZErrorInfo& /*error*/) {}

protected:
    ZMClient* const client;  // owns the machine that owns this state
};

// The messaging client of one signed-in user: fetches the client
// configuration, builds the messaging objects from it, reports the outcome
// once to the creation callback, delivers every event to the listener one at a
// time in posting order, interprets incoming notifications, and tears the
// objects down in a fixed order. Always owned by a shared pointer.
class ZMClient final : public ZMClientInternal, public std::enable_shared_from_this<ZMClient> {
public:
    using InitializationCallback = std::function<void(std::shared_ptr<IZMResult>)>;
    using ListenerCall = std::function<void(const std::shared_ptr<IZMClientListener>&)>;

    static constexpr int64_t kDefaultCommandTimeoutMs = 90000;
    static constexpr int32_t kDefaultMediaLoadingTimeoutMs = 60000;
    static constexpr int32_t kDefaultActiveUploadRequestsLimit = 3;

    // Makes the client and starts its initialisation; called once by the
    // creation thread.
    static std::shared_ptr<ZMClient> create(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                                            const std::string& platform, std::weak_ptr<IZMClientListener> listener,
                                            std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                            std::shared_ptr<notification::Client> notificationClient,
                                            std::weak_ptr<plexwire::IClient> transport,
                                            std::shared_ptr<IZMObjectsFactory> objectsFactory,
                                            InitializationCallback callback);
    // The message types this client needs pushed over the transport; before
    // the transport connects.
    static void registerNotificationTypes(const std::shared_ptr<plexwire::IClient>& transport);

    ZMClient(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
             std::weak_ptr<IZMClientListener> listener, std::shared_ptr<IZMObjectsFactory> objectsFactory,
             std::shared_ptr<notification::Client> notificationClient, std::weak_ptr<plexwire::IClient> transport,
             InitializationCallback callback);
    ~ZMClient() override;

    ZMClient(const ZMClient&) = delete;
    ZMClient& operator=(const ZMClient&) = delete;

    void initialize(const std::shared_ptr<IZDConfigurationProvider>& configurationProvider);

    // IZMClient
    std::shared_ptr<IZMChannels> getChannels() override;
    std::shared_ptr<IZMUsers> getUsers() override;
    std::shared_ptr<IZMMediaSettings> getMediaSettings() override;
    void shutdown() override;
    void updateToken(const std::string& token, ZMResultCallback callback) override;
    const std::string& getMyIdentity() override;
    bool isReachabilityEnabled() override { return reachabilityEnabled_.load(); }
    void simulateCrash() override;

    // ZMClientInternal
    bool isShuttingDown() override;
    const std::weak_ptr<AbstractExecutor>& getExecutor() override { return executor_; }
    std::shared_ptr<ZMChannelsInternal> getChannelsInternal() override;
    std::shared_ptr<ZMUsersInternal> getUsersInternal() override;
    std::shared_ptr<IZMConversationLimits> getConversationLimits() override;
    std::chrono::milliseconds getCommandTimeout() override {
        return std::chrono::milliseconds(commandTimeoutMs_.load());
    }
    std::chrono::seconds getConsumptionReportInterval() override {
        return std::chrono::seconds(consumptionReportInterval_.load());
    }
    std::weak_ptr<plexwire::IClient> getTransport() override { return transport_; }
    void fetchUser(const std::string& identity, const std::string& userInfoMapName,
                   ZMCallback<std::shared_ptr<IZMUser>> callback) override;

    void onClientSynchronization(ZMClientSynchronization synchronization) override;
    void onUserUpdated(std::shared_ptr<IZMUser> user, ZMUserUpdate update) override;
    void onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) override;
    void onChannelAdded(std::shared_ptr<IZMChannel> channel) override;
    void onChannelDeleted(std::shared_ptr<IZMChannel> channel) override;
    void onMemberUpdated(std::shared_ptr<IZMember> member, ZMMemberUpdate update) override;
    void onMemberAdded(std::shared_ptr<IZMember> member) override;
    void onMemberDeleted(std::shared_ptr<IZMember> member) override;
    void onMessageUpdated(std::shared_ptr<IZMessage> message, ZMMessageUpdate update) override;
    void onMessageAdded(std::shared_ptr<IZMessage> message) override;
    void onMessageDeleted(std::shared_ptr<IZMessage> message) override;
    void onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) override;
    void onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) override;
    void onUserSubscribed(std::shared_ptr<IZMUser> user) override;
    void onUserUnsubscribed(std::shared_ptr<IZMUser> user) override;
    void onNotification(const std::string& messageType, const std::shared_ptr<IZNPayload>& payload) override;
    // The transport's delivery of a registered message type.
    void onTargetedMessageReceived(const std::string& messageType,
                                   const std::shared_ptr<IZNPayload>& payload) override {
        onNotification(messageType, payload);
    }

    // A push or a transport notification; the channel is not looked at.
    void onReceivedNotification(notification::ChannelType channel, const std::string& messageType,
                                const std::shared_ptr<IZNPayload>& payload);

    // Posts the call to the listener through the client's strand.
    void notifyListener(ListenerCall call);

    int32_t currentState() const { return stateMachine_.currentState(); }

private:
    friend class ZMClientState;
    friend class ZMClientStateNotInitialized;
    friend class ZMClientStateInitializing;
    friend class ZMClientStateInitialized;

    void startInitialization(const std::shared_ptr<IZDConfigurationProvider>& provider);
    void subscribeToMessages();
    void sendConfigurationRequest();
    void onConfigurationResult(const ZOperationResult<std::shared_ptr<ClientConfiguration>>& result);
    void onInitializationTimeout();
    // Reaches the current state, which acts only while initialising.
    void failInitialization(const ZErrorInfo& error);
    void applyClientConfiguration(const std::shared_ptr<ClientConfiguration>& configuration);
    void onChannelsStateChanged(int32_t next);
    void onInitialized();
    void onInitializationFailed(const std::shared_ptr<IZMResult>& result);
    void acceptToken(const std::string& token, const ZMResultCallback& callback);
    void dispatchToListener(const ListenerCall& call);
    void cancelInitializationTimer();
    void reportStartup(int32_t flag);

    ZMStateMachine<ZMClientState> stateMachine_;
    const std::weak_ptr<AbstractExecutor> executor_;
    std::weak_ptr<Strand> strand_;
    std::mutex listenerMutex_;  // the listener is dropped by shutdown while events read it
    std::weak_ptr<IZMClientListener> listener_;
    std::shared_ptr<IZMObjectsFactory> objectsFactory_;  // guarded by clientMutex_
    // The configured objects are read by event paths without the client
    // mutex while shutdown drops them: loaded and stored atomically.
    std::shared_ptr<ZMChannelsInternal> channels_;
    std::string token_;  // guarded by clientMutex_; never logged
    const std::weak_ptr<notification::Client> notificationClient_;
    const std::weak_ptr<plexwire::IClient> transport_;
    std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator_;
    std::shared_ptr<ZMHTTPRequesterInternal> httpRequester_;
    std::recursive_mutex clientMutex_;
    std::shared_ptr<ZMResultsExecutor> resultsExecutor_;
    std::shared_ptr<ZMUsersInternal> users_;
    const std::shared_ptr<ZMMediaSettings> mediaSettings_;
    std::mutex limitsMutex_;
    std::shared_ptr<IZMConversationLimits> conversationLimits_;
    std::string identity_;  // set once, before the client is initialised
    std::atomic<bool> reachabilityEnabled_{false};
    std::atomic<int64_t> consumptionReportInterval_{0};  // seconds
    std::atomic<int64_t> commandTimeoutMs_{kDefaultCommandTimeoutMs};
    ZUri chatServiceUri_;
    std::weak_ptr<Timer> initializationTimer_;  // set once, at the start of initialisation
    std::mutex callbackMutex_;
    InitializationCallback initializationCallback_;
};

}  // namespace qrx
