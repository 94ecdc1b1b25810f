#pragma once

#include <cstdint>
#include <string>

#include "foundation/future.h"
#include "transport/http/ZOperationResult.h"
#include "transport/plexwire/IPlexwire.h"
#include "transport/plexwire/StartupEvent.h"

namespace qrx::plexwire {

// The one transport object of a client.
class IClient : public IPlexwire {
public:
    // Sends the registered notification types, then opens the connection.
    virtual void connect() = 0;
    // Posts onNotified to every observer.
    virtual void notifyObservers() = 0;
    virtual future<ZOperationResult<void>> updateToken(const std::string& token) = 0;
    virtual void disconnect() = 0;
    // Opens the connection again without sending the registrations again.
    virtual void reconnect() = 0;
    virtual void restart() = 0;
    // A message type the server is asked to push to this client, sent with the
    // next connect.
    virtual void addNotificationType(const std::string& messageType) = 0;
    // Hooks for a transport that saves power while the application is in the
    // background; the Java wrapper watches the application itself.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Start-up timings under a topic; flag 0 when the client is created, 1 when
    // its conversations are synchronised.
    virtual void reportEvent(const StartupEvent& event, const std::string& topic, int32_t flag) = 0;
};

}  // namespace qrx::plexwire
