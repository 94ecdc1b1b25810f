#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "foundation/future.h"
#include "notification/ChannelType.h"
#include "transport/http/IZNPayload.h"
#include "transport/http/ZOperationResult.h"

namespace qrx::notification {

// The device's push registrations and the push payloads it receives. Edits
// only change what is wanted; commitChanges sends it. The futures handed out
// here may complete on any thread, inside a connector's lock: a continuation
// that calls back into the client, or does real work, posts it to an executor.
class Client {
public:
    // The channel, the payload's message type (empty when the payload could
    // not be read) and the payload. Emitted on the thread that hands the
    // payload over.
    using NotificationSignal =
        boost::signals2::signal<void(ChannelType, const std::string&, const std::shared_ptr<IZNPayload>&)>;

    NotificationSignal notificationReceived;

    // The device's push token of the channel.
    virtual void setNotificationId(ChannelType channel, const std::string& notificationId) = 0;
    // Adds the message type to what each channel, in the order given, wants pushed.
    virtual void subscribe(const std::vector<ChannelType>& channels, const std::string& messageType) = 0;
    virtual void unsubscribe(const std::vector<ChannelType>& channels, const std::string& messageType) = 0;
    // The chat client's access token.
    virtual void updateToken(const std::string& token) = 0;
    // Sends what every channel wants; one result for all of them: the first
    // failure, or success once each has succeeded.
    virtual future<ZOperationResult<void>> commitChanges() = 0;
    // Deletes every registration of the device address on the channel with
    // the service; the channel's own registration is left as it is.
    virtual future<ZOperationResult<void>> removeRegistrations(ChannelType channel,
                                                               const std::string& deviceAddress) = 0;
    // Reads one received push payload and emits notificationReceived.
    virtual void handleNotification(ChannelType channel, const std::string& payload) = 0;

    virtual ~Client() = default;
};

}  // namespace qrx::notification
