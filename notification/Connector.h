#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "commands/Retrier.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZLLoggable.h"
#include "foundation/future.h"
#include "notification/ChannelType.h"
#include "notification/RegistrationContext.h"
#include "transport/http/IZNHttpTransport.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/http/ZOperationResult.h"

namespace qrx::notification::detail {

inline constexpr const char kConnectorDestroyedMessage[] = "Registration connector destroyed";

// Keeps one channel's registration with the push-registration service in step
// with what the client wants. Edits change the desired registration; a
// commit hands it to a Stopped/Running machine that serialises the updates,
// and the retrier paces their attempts. The commit's future completes once
// the service has accepted the registration, it was found unnecessary, or it
// failed.
//
// Locks: the desired-state lock, then the machine lock (recursive; every event,
// attempt and response handler runs under it). Futures may complete under the
// machine lock.
class Connector final : public ZLLoggable, public Retrier, public std::enable_shared_from_this<Connector> {
public:
    using Result = ZOperationResult<void>;
    using HttpResult = IZNHttpTransport::HttpResult;
    using ResponseHandler = std::function<void(Connector& connector, const HttpResult& result)>;

    // An empty clock or jitter source means the executor's clock or the seeded one.
    Connector(const std::weak_ptr<AbstractExecutor>& executor, const std::string& token, std::string productId,
              std::weak_ptr<IZNHttpTransport> transport, std::shared_ptr<IZDConfigurationProvider> configuration,
              int version, ChannelType channel, Clock clock = {}, JitterSource jitterSource = {});
    // Commits still waiting complete with {0, 2, "Registration connector destroyed"}.
    ~Connector();

    // Gives the machine its back reference; called once, right after the connector is made.
    void bind();

    void setNotificationId(std::string notificationId);
    void subscribe(const std::string& messageType);
    void unsubscribe(const std::string& messageType);
    void updateToken(const std::string& token);
    future<Result> commitChanges();

    // Deletes every registration of the device address with the service. The
    // future carries the answer: 200, 204 and 404 succeed. Leaves the
    // connector's own registration and operation alone.
    future<Result> sendDeviceRemoveRequest(const std::string& address);

    ChannelType channel() const { return channel_; }
    bool running() const;

    // For the state machine, which calls them under its lock.
    void startOperation() { start(); }
    // Ends the operation in progress with the error; nothing when none is.
    void abortOperation(const ZErrorInfo& error) { fail(error); }
    // The update decision: what moves the current registration to the one in progress.
    void attemptRegistrationUpdate(const RegistrationContext& current, const RegistrationContext& inProgress);

    // Ends the operation in progress with the error, or raises the machine's
    // error event when none is.
    void reportError(const ZErrorInfo& error);

private:
    struct Impl;

    void retrierSucceeded() override;
    void retrierFailed(const ZErrorInfo& error) override;
    void retrierAttempt() override;
    void retryOperation(std::chrono::milliseconds delay) override;
    void retryWaitEnded(std::chrono::milliseconds delay, const boost::system::error_code& error) override;

    void updateRegistration(const RegistrationContext& context, uint32_t changes, const std::string& oldToken);
    // Removes the current registration, then runs `removed` (by default, the
    // operation succeeds).
    void removeRegistration(const std::string& token, std::function<void(Connector&)> removed = {});
    void makeRegistration(const RegistrationContext& context);
    // Sends the request; its outcome, a failed delivery included, goes to the handler under the machine lock.
    void sendAndProcessRequest(const std::shared_ptr<ZNHttpRequest>& request, ResponseHandler handler);

    // A failed delivery ends the operation with the message, the transport's record as its cause.
    bool reportedTransportFailure(const HttpResult& result, const char* logPrefix, const char* message);
    void handleRegistrationResponse(const HttpResult& result);
    void handleRemoveResponse(const HttpResult& result, const std::function<void(Connector&)>& removed);
    // 400 and 401 end the operation; any other status is retried.
    void handleFailedStatus(const ZNHttpResponse& response);
    // A 429 or an unexpected status: another attempt after the next pause.
    void retryAfterStatus(const ZNHttpResponse& response);
    void askForRetry(const ZErrorInfo& error);

    const std::unique_ptr<Impl> impl_;
    const std::shared_ptr<IZDConfigurationProvider> configuration_;
    const std::weak_ptr<AbstractExecutor> executor_;
    const std::weak_ptr<IZNHttpTransport> transport_;
    // Never changes after construction, so it is read without a lock.
    const ChannelType channel_;
    const std::string productId_;
    const int version_;
    // Written and read under the machine lock.
    std::string registrationId_;
};

}  // namespace qrx::notification::detail
