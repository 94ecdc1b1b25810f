#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeTesselService.h"
#include "transport/plexwire/IClient.h"

namespace qrx::testing {

// A persistent transport over the simulated services: requests go to the
// service of their host (the Tessel one unless FakeTesselService::addService
// named another), what they push reaches the observers as targeted messages of
// the types registered with addNotificationType, and the transport going down
// and up reaches them as the connection's events. The client's own calls
// (connect, tokens, start-up events) are recorded for the test to read.
class TestPlexwire : public plexwire::IClient {
public:
    // A start-up event as the messaging client reports it.
    struct ReportedEvent {
        int64_t startNs = 0;
        int64_t endNs = 0;
        std::string name;
        std::string description;
        optional<std::string> firstText;
        optional<std::string> secondText;
        std::string topic;
        int flag = 0;
    };

    // Takes the service's pushes and connection changes.
    static std::shared_ptr<TestPlexwire> attach(std::shared_ptr<FakeTesselService> service);

    explicit TestPlexwire(std::shared_ptr<FakeTesselService> service);

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;
    // What the service's setLastError says.
    optional<ZErrorInfo> getLastError() const override;

    // A new observer is told the connection state at once.
    void addObserver(std::weak_ptr<plexwire::IObserver> observer) override;
    void removeObserver(std::weak_ptr<plexwire::IObserver> observer) override;

    void connect() override;
    void notifyObservers() override;
    // Recorded and answered with success at once.
    future<ZOperationResult<void>> updateToken(const std::string& token) override;
    void disconnect() override;
    void reconnect() override;
    void restart() override;
    void addNotificationType(const std::string& messageType) override;
    void suspend() override;
    void resume() override;
    void reportEvent(const plexwire::StartupEvent& event, const std::string& topic, int32_t flag) override;

    // To the observers, when the type is registered.
    void deliver(const std::string& messageType, const std::string& payload);
    void setConnected(bool connected);
    std::vector<std::weak_ptr<plexwire::IObserver>> observers() const;

    // "connect", "disconnect", "reconnect", "restart", "suspend", "resume", in order.
    std::vector<std::string> calls() const;
    std::set<std::string> notificationTypes() const;
    std::vector<std::string> tokens() const;
    std::vector<ReportedEvent> reportedEvents() const;

private:
    void record(const char* call);

    const std::shared_ptr<FakeTesselService> service_;
    std::atomic<bool> connected_{true};
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<plexwire::IObserver>> observers_;
    std::set<std::string> types_;
    std::vector<std::string> calls_;
    std::vector<std::string> tokens_;
    std::vector<ReportedEvent> events_;
};

}  // namespace qrx::testing
