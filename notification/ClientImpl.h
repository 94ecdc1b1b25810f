#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/Retrier.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZLLoggable.h"
#include "notification/Client.h"
#include "notification/Connector.h"
#include "transport/http/IZNHttpTransport.h"

namespace qrx::notification {

inline constexpr const char kMessageTypeKey[] = "zel_message_type";

// The client used by the messaging client and the exports: a client made on
// a gone executor is empty.
std::shared_ptr<Client> createClient(const std::weak_ptr<AbstractExecutor>& executor, const std::string& token,
                                     const std::string& productId, const std::weak_ptr<IZNHttpTransport>& transport,
                                     const std::shared_ptr<IZDConfigurationProvider>& configuration);

namespace detail {

// One connector per channel (apn, gcm, fcm), made once; takes no lock of its
// own, as each connector guards itself.
class ClientImpl final : public Client, public ZLLoggable {
public:
    // The clock and the jitter source of the connectors' retry pacing; empty:
    // the executor's clock and the seeded one.
    ClientImpl(const std::weak_ptr<AbstractExecutor>& executor, const std::string& token, const std::string& productId,
               const std::weak_ptr<IZNHttpTransport>& transport,
               const std::shared_ptr<IZDConfigurationProvider>& configuration, Retrier::Clock clock = {},
               Retrier::JitterSource jitter = {});

    void setNotificationId(ChannelType channel, const std::string& notificationId) override;
    void subscribe(const std::vector<ChannelType>& channels, const std::string& messageType) override;
    void unsubscribe(const std::vector<ChannelType>& channels, const std::string& messageType) override;
    void updateToken(const std::string& token) override;
    future<ZOperationResult<void>> commitChanges() override;
    future<ZOperationResult<void>> removeRegistrations(ChannelType channel, const std::string& deviceAddress) override;
    void handleNotification(ChannelType channel, const std::string& payload) override;

    // The channel's connector; empty for a channel without one.
    std::shared_ptr<Connector> connector(ChannelType channel) const;

private:
    // Logs a warning for a channel without a connector.
    Connector* edited(ChannelType channel);

    std::map<ChannelType, std::shared_ptr<Connector>> connectors_;
};

}  // namespace detail
}  // namespace qrx::notification
