/*
 * Runs a chat client through a state machine: not initialized, initializing, initialized, shut
 * down. Creation arms a deadline and requests a configuration; the reply builds the requester,
 * typing indicator, users and channels, and the client counts as initialized once the channels
 * report themselves ready. Failure or the deadline takes it back to not initialized. Events from
 * the data objects and from push notifications all leave through one strand, which calls the
 * listener in order and without the client's locks. Where the client mutex and the state machine's
 * lock are both needed, the client mutex is taken first.
 */
#include "messaging/client/ZMClient.h"

#include <boost/asio/error.hpp>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "commands/ClientConfiguration.h"
#include "commands/ClientConfigurationCommand.h"
#include "commands/commandReplies.h"
#include "commands/readIntParameter.h"
#include "foundation/ZLLogLine.h"
#include "foundation/ZMJson.h"
#include "foundation/constants.h"
#include "foundation/durations.h"
#include "foundation/stateNames.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMUser.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/ZMChannelsInternal.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMTypingIndicatorInternal.h"
#include "messaging/data/ZMUsersInternal.h"
#include "notification/Client.h"
#include "sync/core/ZSClient.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

constexpr int32_t kResultOk = 200;
constexpr int32_t kResultNotInitialized = 102;
// Serves as both the status and the code of the error that the deadline reports.
constexpr int32_t kTimeoutStatus = 500;
constexpr const char* kTimeoutMessage = "Client initialisation timeout";
constexpr const char* kStartupEventName = "chat.client.startup";
constexpr const char* kStartupEventDescription = "Chat client startup";
// These two flags mark the ends of one startup event: create() reports the first, and
// onClientSynchronization() reports the second once synchronization is complete.
constexpr int32_t kStartupBegun = 0;
constexpr int32_t kStartupSynchronized = 1;

// These values go to the listener unchanged. A successful start sends 0, then 1, then 2 when no
// channel is left to synchronize; a failed one sends 0, then 3.
constexpr ZMClientSynchronization kSyncStarted = 0;
constexpr ZMClientSynchronization kSyncInitialized = 1;
constexpr ZMClientSynchronization kSyncCompleted = 2;
constexpr ZMClientSynchronization kSyncFailed = 3;

// Keys of the notification payloads.
constexpr const char* kApsKey = "aps";
constexpr const char* kBadgeKey = "badge";
constexpr const char* kChannelSidKey = "channel_sid";
constexpr const char* kIdentityKey = "identity";
constexpr const char* kTypingTimeoutKey = "typing_timeout";
constexpr const char* kMessageSidKey = "message_sid";
constexpr const char* kMessageIndexKey = "message_index";

// The steady clock does not jump when the system time is changed, but its zero point is arbitrary,
// so these values can be compared with each other and not with dates.
int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The command timeout in milliseconds: a leading decimal number of at least 1,
// else the default with a warning (a bad value must not end the creation thread).
int64_t readCommandTimeout(const IZDConfigurationProvider& provider) {
    const optional<std::string> value = provider.get(config_keys::kSessionCommandTimeout);
    if (!value) return ZMClient::kDefaultCommandTimeoutMs;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good value look bad.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(value->c_str(), &end, 10);
    // An unmoved end pointer means that no digits were read. "1500ms" is accepted as 1500, while
    // "abc", "0", "-5" and a number too large for long long all fall back to the default.
    if (end == value->c_str() || errno == ERANGE || parsed < 1) {
        ZLLogLine(logmodule::kCommon, "Config", LogLevel::Warning)
            << "invalid parameter set for " << config_keys::kSessionCommandTimeout
            << ", using default=" << ZMClient::kDefaultCommandTimeoutMs;
        return ZMClient::kDefaultCommandTimeoutMs;
    }
    return static_cast<int64_t>(parsed);
}

bool isClientNotificationType(const std::string& type) {
    return type == messaging::kTypingPushType || type == messaging::kNewMessagePushType ||
           type == messaging::kAddedToConversationPushType || type == messaging::kRemovedFromConversationPushType;
}

// The view borrows the payload's bytes, so it may be used only while the payload is alive. A null
// or empty payload gives an empty view.
std::string_view payloadToString(const std::shared_ptr<IZNPayload>& payload) {
    if (!payload || payload->size() == 0) return {};
    return std::string_view(payload->data(), payload->size());
}

// Builds text for the log, such as "CH1 2" for sid CH1 with synchronization status 2; a null
// channel gives an empty string.
std::string channelLine(const std::shared_ptr<IZMChannel>& channel) {
    if (!channel) return {};
    return channel->getSid() + " " + std::to_string(channel->getSynchronizationStatus());
}

// Serves users and members alike, and accepts null so that the log lines of the event methods need
// no check of their own.
template <typename Person>
std::string identityOf(const std::shared_ptr<Person>& person) {
    return person ? person->getIdentity() : std::string();
}

}  // namespace

class ZMClientStateNotInitialized final : public ZMClientState {
public:
    using ZMClientState::ZMClientState;
    void initialize(const std::shared_ptr<IZDConfigurationProvider>& provider) override {
        // The state changes before the work starts, because the deadline armed by
        // startInitialization() must find the initializing state: that is the one whose
        // onInitializationFailed() reports to the client.
        client->stateMachine_.setState(StateInitializing);
        client->startInitialization(provider);
    }
};

// Decides how the attempt ends. Success and failure both leave this state, so whichever comes
// first settles the outcome, and a late deadline or reply no longer reaches these handlers.
class ZMClientStateInitializing final : public ZMClientState {
public:
    using ZMClientState::ZMClientState;
    void onInitializationDone() override { client->stateMachine_.setState(StateInitialized); }
    void onInitializationFailed(const ZErrorInfo& error) override {
        client->onInitializationFailed(std::make_shared<ZMResult>(error.status, error.code, error.message));
    }
};

class ZMClientStateInitialized final : public ZMClientState {
public:
    using ZMClientState::ZMClientState;
    // Completion work hangs on entering the state, so the state change made by
    // onInitializationDone() is what triggers the callback and the listener events.
    void onEnter(int32_t) override { client->onInitialized(); }
    void updateToken(const std::string& token, const ZMResultCallback& callback) override {
        client->acceptToken(token, callback);
    }
    // Loaded atomically because shutdown() may replace the pointer; the caller's copy keeps the
    // object alive even after that.
    std::shared_ptr<ZMChannelsInternal> getChannels() override { return std::atomic_load(&client->channels_); }
    std::shared_ptr<ZMUsersInternal> getUsers() override { return std::atomic_load(&client->users_); }
};

// The default for each state that does not override it, here all but the initialized one. The
// token is left as it was, and the callback receives 102 through the results executor.
void ZMClientState::updateToken(const std::string&, const ZMResultCallback& callback) {
    vrtLog(LogLevel::Warning) << "library not initialized, token will not be updated";
    client->resultsExecutor_->postResultCode(callback, kResultNotInitialized);
}

std::shared_ptr<ZMClient> ZMClient::create(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                                           const std::string& platform, std::weak_ptr<IZMClientListener> listener,
                                           std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                           std::shared_ptr<notification::Client> notificationClient,
                                           std::weak_ptr<plexwire::IClient> transport,
                                           std::shared_ptr<IZMObjectsFactory> objectsFactory,
                                           InitializationCallback callback) {
    vrtLog(LogLevel::Debug) << "client: platform: " << platform;
    vrtLog(LogLevel::Debug) << std::thread::hardware_concurrency() << " concurrent threads are supported";
    // Reported before the transport pointer is moved into the client below. Start and end are the
    // same instant, since this marks a moment and not a span.
    if (auto locked = transport.lock()) {
        const int64_t now = steadyNowNs();
        plexwire::StartupEvent event;
        event.startNs = now;
        event.endNs = now;
        event.name = kStartupEventName;
        event.description = kStartupEventDescription;
        locked->reportEvent(event, events::kChatClientStartup, kStartupBegun);
    }
    auto client = std::make_shared<ZMClient>(std::move(executor), token, std::move(listener), std::move(objectsFactory),
                                             std::move(notificationClient), std::move(transport), std::move(callback));
    // Cannot be part of the constructor: initialize() calls shared_from_this(), which works only
    // once a shared pointer owns the object.
    client->initialize(configurationProvider);
    return client;
}

// Needs no client, only the transport. Typing is added by hand, next to the types that ZSClient
// registers for itself.
void ZMClient::registerNotificationTypes(const std::shared_ptr<plexwire::IClient>& transport) {
    if (!transport) return;
    ZSClient::registerInterest(transport);
    transport->addNotificationType(messaging::kTypingPushType);
}

ZMClient::ZMClient(std::weak_ptr<AbstractExecutor> executor, const std::string& token,
                   std::weak_ptr<IZMClientListener> listener, std::shared_ptr<IZMObjectsFactory> objectsFactory,
                   std::shared_ptr<notification::Client> notificationClient, std::weak_ptr<plexwire::IClient> transport,
                   InitializationCallback callback)
    : stateMachine_("client", std::string()),
      executor_(std::move(executor)),
      listener_(std::move(listener)),
      objectsFactory_(std::move(objectsFactory)),
      token_(token),
      notificationClient_(notificationClient),
      transport_(std::move(transport)),
      mediaSettings_(std::make_shared<ZMMediaSettings>()),
      chatServiceUri_(messaging::kDefaultChatServiceAddr),
      initializationCallback_(std::move(callback)) {
    // Built in the body because it depends on two members, the factory and the executor. Without a
    // factory a plain results executor is used, so callbacks can still be delivered.
    resultsExecutor_ = objectsFactory_ ? objectsFactory_->createResultsExecutor(executor_)
                                       : std::make_shared<ZMResultsExecutor>(executor_);
    if (auto locked = executor_.lock()) strand_ = locked->createStrand();
    // The states receive a plain pointer to this client, which fits because the machine holding
    // them is one of its members. All four are added before the first setState(), so each later
    // change finds its target. Shutdown uses the base class and so its default reactions.
    stateMachine_.addState(StateNotInitialized, std::make_shared<ZMClientStateNotInitialized>(this));
    stateMachine_.addState(StateInitializing, std::make_shared<ZMClientStateInitializing>(this));
    stateMachine_.addState(StateInitialized, std::make_shared<ZMClientStateInitialized>(this));
    stateMachine_.addState(StateShutdown, std::make_shared<ZMClientState>(this));
    stateMachine_.setState(StateNotInitialized);
}

ZMClient::~ZMClient() {
    // The client holds only weak references to its timer and strand, so it must tell the executor
    // to give them up. If the executor is already gone there is nothing to hand back.
    if (auto executor = executor_.lock()) {
        if (auto timer = initializationTimer_.lock()) timer->cancel();
        executor->removeTimer(initializationTimer_);
        executor->removeStrand(strand_);
    }
    vrtLog(LogLevel::Info) << "client destroyed";
}

void ZMClient::initialize(const std::shared_ptr<IZDConfigurationProvider>& configurationProvider) {
    if (auto transport = transport_.lock()) {
        // Registered through a weak pointer, so the transport does not keep the client alive;
        // shutdown() removes the registration.
        transport->addObserver(std::weak_ptr<plexwire::IObserver>(shared_from_this()));
    }
    if (auto push = notificationClient_.lock()) {
        std::weak_ptr<ZMClient> weak = shared_from_this();
        // The slot captures a weak pointer as well, since a shared one would tie the client's
        // lifetime to the signal. Notifications may arrive before the configuration does; the
        // typing branch then finds no indicator and skips its work.
        push->notificationReceived.connect([weak](notification::ChannelType channel, const std::string& messageType,
                                                  const std::shared_ptr<IZNPayload>& payload) {
            if (auto self = weak.lock()) self->onReceivedNotification(channel, messageType, payload);
        });
    }
    {
        // The client mutex before the machine's lock, as on every other path.
        std::lock_guard<std::recursive_mutex> lock(clientMutex_);
        if (auto state = stateMachine_.lockCurrentState()) state->initialize(configurationProvider);
    }
    // Sent without the locks: a reply may complete the request on this very
    // thread, and its continuation takes the client mutex.
    if (stateMachine_.currentState() == StateInitializing) sendConfigurationRequest();
}

// Reached from initialize() through the not-initialized state with the client mutex already held,
// so locking again relies on that mutex being recursive. The provider is dereferenced without a
// check and must not be null.
void ZMClient::startInitialization(const std::shared_ptr<IZDConfigurationProvider>& provider) {
    std::lock_guard<std::recursive_mutex> lock(clientMutex_);
    vrtLog(LogLevel::Info) << "start initialization";
    chatServiceUri_ = ZUri(provider->get(config_keys::kChatServiceAddr).value_or(messaging::kDefaultChatServiceAddr));
    mediaSettings_->setActiveGrantProductId(provider->get(config_keys::kActiveGrantProductId).value_or(""));
    mediaSettings_->setLoadingTimeoutMs(
        readIntParameter(*provider, config_keys::kMediaLoadingTimeoutMs, kDefaultMediaLoadingTimeoutMs));
    mediaSettings_->setActiveUploadRequestsLimit(
        readIntParameter(*provider, config_keys::kMediaActiveUploadRequestsLimit, kDefaultActiveUploadRequestsLimit));

    // Queued before the subscription starts, so that the listener hears of the start before any
    // subscription result.
    onClientSynchronization(kSyncStarted);
    subscribeToMessages();

    // Stored before the timer below is armed, since the deadline is computed from it.
    commandTimeoutMs_ = readCommandTimeout(*provider);
    vrtLog(LogLevel::Debug) << "commandTimeout = " << commandTimeoutMs_.load();

    std::weak_ptr<ZMClient> weak = shared_from_this();
    // One deadline covers the whole initialization, from here until the channels are ready, not
    // just the configuration request. With a timeout of 20000 the attempt fails 20 seconds from
    // now unless it has ended before.
    if (auto executor = executor_.lock()) {
        initializationTimer_ = executor->createTimer();
        if (auto timer = initializationTimer_.lock()) {
            timer->expiresFromNow(std::chrono::milliseconds(commandTimeoutMs_.load()));
            timer->asyncWait([weak](const boost::system::error_code& error) {
                // A cancelled wait also completes, with this error. Success, failure and shutdown
                // all cancel the timer, so without the check each of them would be logged as a
                // timeout.
                if (error == boost::asio::error::operation_aborted) return;
                vrtLog(LogLevel::Error) << "Client configuration timeout, init failed";
                if (auto self = weak.lock()) self->onInitializationTimeout();
            });
        }
    }
}

// The continuation holds a weak pointer, so a reply that outlives the client is dropped. A failed
// request and a good one both continue in onConfigurationResult().
void ZMClient::sendConfigurationRequest() {
    std::weak_ptr<ZMClient> weak = shared_from_this();
    ClientConfigurationCommand command(executor_, chatServiceUri_, getCommandTimeout());
    command.execute(transport_).then([weak](const ZOperationResult<std::shared_ptr<ClientConfiguration>>& result) {
        if (auto self = weak.lock()) self->onConfigurationResult(result);
    });
    vrtLog(LogLevel::Debug) << "start initialization done";
}

// The subscribe() calls name the wanted types and commitChanges() submits them together, giving
// one result for the whole set. The outcome goes to the listener alone: a failed subscription does
// not fail the initialization.
void ZMClient::subscribeToMessages() {
    auto push = notificationClient_.lock();
    if (!push) return;
    const std::vector<notification::ChannelType> allChannels = {
        notification::ChannelType::apn, notification::ChannelType::gcm, notification::ChannelType::fcm};
    for (const std::string& type : messaging::kConversationPushTypes) push->subscribe(allChannels, type);
    // The consumption type is requested for the apn channel only, unlike the conversation types
    // above.
    push->subscribe({notification::ChannelType::apn}, messaging::kConsumptionPushType);
    std::weak_ptr<ZMClient> weak = shared_from_this();
    push->commitChanges().then([weak](const ZOperationResult<void>& result) {
        auto self = weak.lock();
        if (!self) return;
        if (!result.isSuccessful()) {
            vrtLog(LogLevel::Info) << "[listener] on toast error " << toString(result);
            auto failure = std::make_shared<ZMResult>(result.status, result.code, result.message);
            self->notifyListener([failure](const auto& listener) { listener->onNotificationFailed(failure); });
        } else {
            vrtLog(LogLevel::Debug) << "[listener] on subscribed";
            self->notifyListener([](const auto& listener) { listener->onNotificationSubscribed(); });
        }
    });
}

// Only a failure goes through the state machine at this point. A good reply does not complete the
// initialization yet; it only supplies what is needed to build the data objects.
void ZMClient::onConfigurationResult(const ZOperationResult<std::shared_ptr<ClientConfiguration>>& result) {
    if (!result.isSuccessful()) {
        vrtLog(LogLevel::Error) << "Client configuration request failed: " << toString(result);
        failInitialization(result);
        return;
    }
    vrtLog(LogLevel::Debug) << "Client configuration request succeeded";
    applyClientConfiguration(result.value);
}

void ZMClient::onInitializationTimeout() {
    failInitialization(ZErrorInfo(kTimeoutStatus, kTimeoutStatus, kTimeoutMessage));
}

// Shared by the failed request and the deadline, which can race. The first to take the mutex moves
// the client back to not initialized, so the second meets a state that does not override the
// handler, and the failure is reported once.
void ZMClient::failInitialization(const ZErrorInfo& error) {
    std::lock_guard<std::recursive_mutex> lock(clientMutex_);
    if (auto state = stateMachine_.lockCurrentState()) state->onInitializationFailed(error);
}

void ZMClient::applyClientConfiguration(const std::shared_ptr<ClientConfiguration>& configuration) {
    // Leaves the state at initializing, so the deadline armed earlier is what ends the attempt.
    if (!configuration) {
        vrtLog(LogLevel::Error) << "Empty ClientConfiguration!";
        return;
    }
    // Held to the end of the method. shutdown() takes the same mutex, so it runs either before the
    // objects are built or after all of them are stored, never in between.
    std::lock_guard<std::recursive_mutex> lock(clientMutex_);
    vrtLog(LogLevel::Info) << "ClientConfiguration: continuing init..";
    if (isShuttingDown()) {
        vrtLog(LogLevel::Info) << "ClientConfiguration: client is shutting down, cancelling init";
        return;
    }
    // After a failure or the deadline the outcome is already reported.
    if (stateMachine_.currentState() != StateInitializing) {
        vrtLog(LogLevel::Info) << "ClientConfiguration: initialization no longer in progress, cancelling init";
        return;
    }
    if (!objectsFactory_) {
        vrtLog(LogLevel::Info)
            << "ClientConfiguration: object factory not available (client is probably shutting down), cancelling init";
        return;
    }
    const ClientConfiguration& config = *configuration;
    std::weak_ptr<ZMClientInternal> self = shared_from_this();

    // Created first because both the users and the channels receive it. The client is handed over
    // as a weak pointer, which avoids a cycle with the objects it owns.
    auto requester = objectsFactory_->createHTTPRequester(
        self, transport_, config.conversationsLink, config.myConversationsLink, config.usersLink,
        config.messagesReceiptsLink, getSeconds(config.httpCacheInterval), resultsExecutor_);
    // These pointers are read on other threads without the client mutex, for example by
    // onMessageAdded(), so each store and load has to be atomic.
    std::atomic_store(&httpRequester_, requester);
    std::atomic_store(&typingIndicator_,
                      objectsFactory_->createTypingIndicator(shared_from_this(), transport_, config.typingLink));
    mediaSettings_->setMediaServiceUri(config.mediaServiceLink);
    mediaSettings_->setMediaSetServiceUri(config.mediaSetServiceLink);
    {
        // The limits have a mutex of their own, so getConversationLimits() need not wait for the
        // client mutex, which is held throughout this method.
        std::lock_guard<std::mutex> limitsLock(limitsMutex_);
        conversationLimits_ = objectsFactory_->createConversationLimits(config);
    }
    reachabilityEnabled_ = config.reachabilityEnabled;
    identity_ = config.identity;
    auto users = objectsFactory_->createUsers(self, resultsExecutor_, requester, config.userInfosToSubscribe,
                                              config.usersLink, config.identity);
    std::atomic_store(&users_, users);
    consumptionReportInterval_ = getSeconds(config.consumptionReportInterval);
    // Comes after the typing indicator and the requester because it takes both. The machine's id
    // is passed along as well.
    auto channels = objectsFactory_->createChannels(self, config.conversationsLink, config.currentUserLink,
                                                    std::atomic_load(&typingIndicator_), requester, resultsExecutor_,
                                                    stateMachine_.id());
    std::atomic_store(&channels_, channels);
    if (channels) {
        std::weak_ptr<ZMClient> weak = shared_from_this();
        std::weak_ptr<AbstractExecutor> executor = executor_;
        // Posting to the executor lets the state change run outside the signal's own call, and so
        // outside the channels->initialize() call below. The executor is captured separately and
        // weakly, so the slot can post without first locking the client.
        channels->stateChanged().connect([weak, executor](int32_t, int32_t next) {
            auto locked = executor.lock();
            if (!locked) return;
            locked->post([weak, next] {
                if (auto client = weak.lock()) client->onChannelsStateChanged(next);
            });
        });
        // Must follow the connect above: a change to the initialized state during this call would
        // otherwise go unseen, and the client would wait until its deadline.
        channels->initialize(config.myConversationsMapName);
    }
    if (users) users->fetchAndKeep(config.identity, config.myUserInfoMapName);
    vrtLog(LogLevel::Info) << "init done";
}

// Earlier channel states are ignored. If the deadline or a shutdown has already moved the client
// on, the state found here is no longer the initializing one, so a late signal cannot make the
// client initialized.
void ZMClient::onChannelsStateChanged(int32_t next) {
    if (next != StateChannelsInitialized) return;
    vrtLog(LogLevel::Info) << "channels initialized";
    if (auto state = stateMachine_.lockCurrentState()) state->onInitializationDone();
}

void ZMClient::cancelInitializationTimer() {
    if (auto timer = initializationTimer_.lock()) timer->cancel();
}

void ZMClient::onInitialized() {
    // The deadline holds until here: the conversation list has no limit of its own.
    cancelInitializationTimer();
    // Guards the callback against shutdown(), which clears it under the same mutex. Nothing below
    // calls user code directly: the result and the listener events are only posted, so holding the
    // lock is brief.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (initializationCallback_) {
        vrtLog(LogLevel::Info) << "onInitialized";
        resultsExecutor_->postResultCode(ZMResultCallback(std::move(initializationCallback_)), kResultOk);
        // Moving from a callback does not promise to leave it empty; the explicit reset makes sure
        // that it is used at most once.
        initializationCallback_ = nullptr;
    }
    onClientSynchronization(kSyncInitialized);
    auto channels = std::atomic_load(&channels_);
    // With no channels to synchronize, nothing further would bring about the completed event, so
    // it is sent at once: the listener gets 1, then 2. With three channels left, only 1 is sent
    // from here.
    if (channels && channels->getChannelsToSynchronizeCount() == 0) onClientSynchronization(kSyncCompleted);
}

// Runs inside the initializing state's handler. The state is reset before the callback is posted,
// so code reacting to the failure already sees the client as not initialized.
void ZMClient::onInitializationFailed(const std::shared_ptr<IZMResult>& result) {
    cancelInitializationTimer();
    stateMachine_.setState(StateNotInitialized);
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (initializationCallback_) {
        vrtLog(LogLevel::Info) << "onInitializationFailed: " << *result;
        // Passes a copy of the result, so the posted callback does not depend on the object
        // created by the state handler.
        resultsExecutor_->postResultCopy(ZMResultCallback(std::move(initializationCallback_)), *result);
        initializationCallback_ = nullptr;
    }
    onClientSynchronization(kSyncFailed);
}

// The outcome is always posted, not returned. If the current token is "A", then "A" gives 200 in
// any state without telling the push client, and "" gives 102. "B" is accepted only in the
// initialized state; elsewhere it gives 102 and "A" stays.
void ZMClient::updateToken(const std::string& token, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << "client [api] update token ";
    std::lock_guard<std::recursive_mutex> lock(clientMutex_);
    if (token.empty()) {
        resultsExecutor_->postResultCode(callback, kResultNotInitialized);
        return;
    }
    if (token == token_) {
        resultsExecutor_->postResultCode(callback, kResultOk);
        return;
    }
    if (auto state = stateMachine_.lockCurrentState()) state->updateToken(token, callback);
}

// Expects the client mutex to be held by updateToken(), which compares token_ under it.
void ZMClient::acceptToken(const std::string& token, const ZMResultCallback& callback) {
    token_ = token;
    if (auto push = notificationClient_.lock()) push->updateToken(token);
    resultsExecutor_->postResultCode(callback, kResultOk);
}

// Stops activity first, then detaches and deinitializes the parts, and only then releases them.
// The mutex is held throughout, so a second caller waits and then returns at the check below.
void ZMClient::shutdown() {
    vrtLog(LogLevel::Info) << "client [api] shutdown";
    std::lock_guard<std::recursive_mutex> lock(clientMutex_);
    if (isShuttingDown()) {
        vrtLog(LogLevel::Warning) << "shutdown: already started";
        return;
    }
    // Set before anything is taken apart, because listener calls already queued and notifications
    // still arriving test this state and turn back.
    stateMachine_.setState(StateShutdown);
    vrtLog(LogLevel::Info) << "shutdown: started";
    // A pending deadline would otherwise report a failure after the shutdown.
    cancelInitializationTimer();
    if (auto transport = transport_.lock()) {
        transport->removeObserver(std::weak_ptr<plexwire::IObserver>(shared_from_this()));
    }
    // Stopping the objects and dropping the pointers are separate steps: another thread may have
    // loaded a copy, which keeps the object alive beyond the reset below, but by then it has been
    // deinitialized.
    if (auto typing = std::atomic_load(&typingIndicator_)) typing->deinitialize();
    if (auto users = std::atomic_load(&users_)) users->deinitialize();
    if (auto requester = std::atomic_load(&httpRequester_)) requester->shutdown();
    {
        std::lock_guard<std::mutex> listenerLock(listenerMutex_);
        listener_.reset();
    }
    {
        std::lock_guard<std::mutex> callbackLock(callbackMutex_);
        // An initialization still in progress ends silently: its callback is dropped, not called
        // with an error.
        initializationCallback_ = nullptr;
    }
    vrtLog(LogLevel::Debug) << "shutdown: deleting data objects";
    if (auto channels = std::atomic_load(&channels_)) channels->deinitialize();
    vrtLog(LogLevel::Debug) << "shutdown: reset users object";
    std::atomic_store(&users_, std::shared_ptr<ZMUsersInternal>());
    vrtLog(LogLevel::Debug) << "shutdown: reset typing indicator object";
    std::atomic_store(&typingIndicator_, std::shared_ptr<ZMTypingIndicatorInternal>());
    vrtLog(LogLevel::Debug) << "shutdown: reset http requester object";
    std::atomic_store(&httpRequester_, std::shared_ptr<ZMHTTPRequesterInternal>());
    vrtLog(LogLevel::Debug) << "shutdown: deleting objects factory";
    if (objectsFactory_) objectsFactory_->shutdown();
    // applyClientConfiguration() tests this pointer, so from here on it is null for good and no
    // new data objects can be built.
    objectsFactory_.reset();
    vrtLog(LogLevel::Debug) << "shutdown: deleting channels object";
    std::atomic_store(&channels_, std::shared_ptr<ZMChannelsInternal>());
    vrtLog(LogLevel::Info) << "shutdown done";
}

bool ZMClient::isShuttingDown() { return stateMachine_.currentState() == StateShutdown; }

std::shared_ptr<IZMChannels> ZMClient::getChannels() {
    vrtLog(LogLevel::Info) << "client [api] get channels";
    return getChannelsInternal();
}

std::shared_ptr<IZMUsers> ZMClient::getUsers() {
    vrtLog(LogLevel::Info) << "client [api] get users";
    return getUsersInternal();
}

// Asks the current state instead of reading channels_, because that pointer is already set while
// the channels are still initializing. The state decides whether it may be handed out, so callers
// must be prepared for null.
std::shared_ptr<ZMChannelsInternal> ZMClient::getChannelsInternal() {
    auto state = stateMachine_.lockCurrentState();
    return state ? state->getChannels() : nullptr;
}

std::shared_ptr<ZMUsersInternal> ZMClient::getUsersInternal() {
    auto state = stateMachine_.lockCurrentState();
    return state ? state->getUsers() : nullptr;
}

std::shared_ptr<IZMMediaSettings> ZMClient::getMediaSettings() {
    vrtLog(LogLevel::Info) << "client [api] get media settings";
    return mediaSettings_;
}

const std::string& ZMClient::getMyIdentity() {
    vrtLog(LogLevel::Info) << "client [api] get my identity";
    return identity_;
}

// Returns a copy of the shared pointer taken under the lock, so the caller's limits stay valid
// when a new configuration replaces them.
std::shared_ptr<IZMConversationLimits> ZMClient::getConversationLimits() {
    std::lock_guard<std::mutex> lock(limitsMutex_);
    return conversationLimits_;
}

// Ends the process at once with SIGABRT; no destructors run and shutdown() is not involved.
void ZMClient::simulateCrash() { std::abort(); }

// Reads users_ directly, not through the state as getUsers() does, so it can already work while
// the channels are still initializing.
void ZMClient::fetchUser(const std::string& identity, const std::string& userInfoMapName,
                         ZMCallback<std::shared_ptr<IZMUser>> callback) {
    if (auto users = std::atomic_load(&users_)) users->fetch(identity, userInfoMapName, callback);
}

// Never calls the listener on the caller's stack, so callers may hold locks, as onInitialized()
// does with the callback mutex. The strand runs the calls one at a time in the order posted. Only
// a weak pointer is queued, so pending calls do not prolong the client's life.
void ZMClient::notifyListener(ListenerCall call) {
    auto strand = strand_.lock();
    if (!strand) return;
    std::weak_ptr<ZMClient> weak = weak_from_this();
    strand->post([weak, call = std::move(call)] {
        if (auto self = weak.lock()) self->dispatchToListener(call);
    });
}

void ZMClient::dispatchToListener(const ListenerCall& call) {
    // Tested when the call runs, not when it is posted, so events queued before a shutdown are
    // dropped too.
    if (isShuttingDown()) {
        vrtLog(LogLevel::Warning) << "shutdown: not dispatching callbacks";
        return;
    }
    std::shared_ptr<IZMClientListener> listener;
    {
        // Covers only the copying of the pointer. The listener may call shutdown(), which takes
        // this same mutex, so holding it during the call would deadlock.
        std::lock_guard<std::mutex> lock(listenerMutex_);
        listener = listener_.lock();
    }
    if (listener) call(listener);
}

// Uses the same event group as create() but leaves the name and description unset; the flag tells
// the two reports apart.
void ZMClient::reportStartup(int32_t flag) {
    auto transport = transport_.lock();
    if (!transport) return;
    const int64_t now = steadyNowNs();
    plexwire::StartupEvent event;
    event.startNs = now;
    event.endNs = now;
    transport->reportEvent(event, events::kChatClientStartup, flag);
}

void ZMClient::onClientSynchronization(ZMClientSynchronization synchronization) {
    vrtLog(LogLevel::Info) << "[listener] on client sync " << synchronization;
    // Reported here so that each route to completion closes the startup event, with flag 1
    // following the 0 from create(). It does not depend on a listener being present.
    if (synchronization == kSyncCompleted) reportStartup(kStartupSynchronized);
    notifyListener([synchronization](const auto& listener) { listener->onClientSynchronization(synchronization); });
}

// Here and in the event methods below, the lambda captures the shared pointers by value. The
// objects therefore live until the strand has run the call, even if the client's collections drop
// them in the meantime.
void ZMClient::onUserUpdated(std::shared_ptr<IZMUser> user, ZMUserUpdate update) {
    vrtLog(LogLevel::Info) << "[listener] on user info updated " << identityOf(user);
    notifyListener([user, update](const auto& listener) { listener->onUserUpdated(user, update); });
}

void ZMClient::onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) {
    vrtLog(LogLevel::Info) << "[listener] on channel updated " << channelLine(channel);
    notifyListener([channel, update](const auto& listener) { listener->onChannelUpdated(channel, update); });
}

void ZMClient::onChannelAdded(std::shared_ptr<IZMChannel> channel) {
    vrtLog(LogLevel::Info) << "[listener] on channel added " << channelLine(channel);
    notifyListener([channel](const auto& listener) { listener->onChannelAdded(channel); });
}

void ZMClient::onChannelDeleted(std::shared_ptr<IZMChannel> channel) {
    vrtLog(LogLevel::Info) << "[listener] on channel deleted " << channelLine(channel);
    notifyListener([channel](const auto& listener) { listener->onChannelDeleted(channel); });
}

void ZMClient::onMemberUpdated(std::shared_ptr<IZMember> member, ZMMemberUpdate update) {
    vrtLog(LogLevel::Info) << "[listener] on member " << identityOf(member) << " updated";
    notifyListener([member, update](const auto& listener) { listener->onMemberUpdated(member, update); });
}

void ZMClient::onMemberAdded(std::shared_ptr<IZMember> member) {
    vrtLog(LogLevel::Info) << "[listener] on member " << identityOf(member) << " added";
    notifyListener([member](const auto& listener) { listener->onMemberAdded(member); });
}

void ZMClient::onMemberDeleted(std::shared_ptr<IZMember> member) {
    vrtLog(LogLevel::Info) << "[listener] on member " << identityOf(member) << " deleted";
    notifyListener([member](const auto& listener) { listener->onMemberDeleted(member); });
}

void ZMClient::onMessageUpdated(std::shared_ptr<IZMessage> message, ZMMessageUpdate update) {
    vrtLog(LogLevel::Info) << "[listener] on message updated";
    notifyListener([message, update](const auto& listener) { listener->onMessageUpdated(message, update); });
}

// The typing indicator hears of the message first, with the channel's sid and the author,
// independently of the listener. A message without a channel skips that step but is still
// announced.
void ZMClient::onMessageAdded(std::shared_ptr<IZMessage> message) {
    if (message && !isShuttingDown()) {
        if (auto typing = std::atomic_load(&typingIndicator_)) {
            if (auto channel = message->getChannel()) typing->incomingMessage(channel->getSid(), message->getAuthor());
        }
    }
    vrtLog(LogLevel::Info) << "[listener] on message added";
    notifyListener([message](const auto& listener) { listener->onMessageAdded(message); });
}

void ZMClient::onMessageDeleted(std::shared_ptr<IZMessage> message) {
    vrtLog(LogLevel::Info) << "[listener] on message deleted";
    notifyListener([message](const auto& listener) { listener->onMessageDeleted(message); });
}

// Not logged, unlike the other events passed on to the listener.
void ZMClient::onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) {
    notifyListener([channel, member](const auto& listener) { listener->onTypingStarted(channel, member); });
}

void ZMClient::onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) {
    notifyListener([channel, member](const auto& listener) { listener->onTypingEnded(channel, member); });
}

void ZMClient::onUserSubscribed(std::shared_ptr<IZMUser> user) {
    vrtLog(LogLevel::Info) << "[listener] on user subscribed";
    notifyListener([user](const auto& listener) { listener->onUserSubscribed(user); });
}

void ZMClient::onUserUnsubscribed(std::shared_ptr<IZMUser> user) {
    vrtLog(LogLevel::Info) << "[listener] on user unsubscribed";
    notifyListener([user](const auto& listener) { listener->onUserUnsubscribed(user); });
}

// The entry for notifications coming from the transport, which names no push channel. The handler
// does not look at the channel, so both routes are treated alike.
void ZMClient::onNotification(const std::string& messageType, const std::shared_ptr<IZNPayload>& payload) {
    onReceivedNotification(notification::ChannelType::unknown, messageType, payload);
}

void ZMClient::onReceivedNotification(notification::ChannelType, const std::string& messageType,
                                      const std::shared_ptr<IZNPayload>& payload) {
    if (isShuttingDown()) {
        vrtLog(LogLevel::Info) << "client is shutting down, plexwire notification " << messageType << " ignored";
        return;
    }
    vrtLog(LogLevel::Info) << "received plexwire notification " << messageType;
    const std::string_view text = payloadToString(payload);
    // Every Tessel event reaches this observer too: one that is not ours and
    // cannot hold an "aps" key (not even escaped) is not worth parsing.
    if (!isClientNotificationType(messageType) && text.find(kApsKey) == std::string_view::npos &&
        text.find("\\u") == std::string_view::npos) {
        return;
    }
    // The parser gets its own copy of the text. The object is read below even when the payload was
    // empty, as a known type passes the filter without any payload.
    const ZMJson json{std::string(text)};
    const std::string channelSid = json.getString(messaging::kPushConversationKey);

    // Independent of the message type, so one notification can cause two calls: a new message with
    // a badge of 3 gives onBadgeCountNotification(3), then onNewMessageNotification().
    if (auto aps = json.getObject(kApsKey)) {
        vrtLog(LogLevel::Debug) << "incoming notification: got aps payload";
        // Tests for the key and not for a non-zero value, because a badge of 0 must also reach the
        // listener.
        if (aps->hasKey(kBadgeKey)) {
            const int32_t badge = aps->getInt(kBadgeKey);
            vrtLog(LogLevel::Debug) << "[listener] on badge count notification";
            notifyListener([badge](const auto& listener) { listener->onBadgeCountNotification(badge); });
        }
    }

    // Typing goes to the indicator and not straight to the listener. It reads the channel from its
    // own key, not from the channelSid used by the branches below.
    if (messageType == messaging::kTypingPushType) {
        if (auto typing = std::atomic_load(&typingIndicator_)) {
            typing->incoming(json.getString(kChannelSidKey), json.getString(kIdentityKey),
                             json.getInt(kTypingTimeoutKey));
        }
    } else if (messageType == messaging::kNewMessagePushType) {
        const std::string messageSid = json.getString(kMessageSidKey);
        // A missing index becomes -1, which keeps it distinct from index 0.
        const int32_t index = json.getOptionalInt(kMessageIndexKey).value_or(-1);
        vrtLog(LogLevel::Debug) << "[listener] on received new message notification";
        notifyListener([channelSid, messageSid, index](const auto& listener) {
            listener->onNewMessageNotification(channelSid, messageSid, index);
        });
    } else if (messageType == messaging::kAddedToConversationPushType) {
        vrtLog(LogLevel::Debug) << "[listener] on received added to channel notification";
        notifyListener([channelSid](const auto& listener) { listener->onAddedToChannelNotification(channelSid); });
    } else if (messageType == messaging::kRemovedFromConversationPushType) {
        vrtLog(LogLevel::Debug) << "[listener] on received removed from channel notification";
        notifyListener([channelSid](const auto& listener) { listener->onRemovedFromChannelNotification(channelSid); });
    }
}

}  // namespace qrx
