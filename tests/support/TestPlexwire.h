#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeTesselService.h"
#include "tests/support/IdlePlexwire.h"
#include "transport/plexwire/StartupEvent.h"

namespace qrx::testing {

// A persistent transport over the simulated services: requests go to the
// service of their host (the Tessel one unless FakeTesselService::addService
// named another), what they push reaches the observers as targeted messages of
// the types registered with addNotificationType, and the transport going down
// and up reaches them as the connection's events. The start-up events the
// client reports are recorded for the test to read; its other calls do nothing.
class TestPlexwire : public IdlePlexwire {
public:
    // A start-up event as the messaging client reports it.
    struct ReportedEvent : plexwire::StartupEvent {
        std::string topic;
        int flag = 0;
    };

    // Takes the service's pushes and connection changes.
    static std::shared_ptr<TestPlexwire> attach(std::shared_ptr<FakeTesselService> service);

    explicit TestPlexwire(std::shared_ptr<FakeTesselService> service);

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;
    // A new token ends the service's refusal of the old one.
    future<ZOperationResult<void>> updateToken(const std::string& token) override;
    // What the service's setLastError says.
    optional<ZErrorInfo> getLastError() const override;

    // A new observer is told the connection state at once.
    void addObserver(std::weak_ptr<plexwire::IObserver> observer) override;
    void removeObserver(std::weak_ptr<plexwire::IObserver> observer) override;

    void notifyObservers() override;
    void addNotificationType(const std::string& messageType) override;
    void reportEvent(const plexwire::StartupEvent& event, const std::string& topic, int32_t flag) override;

    // To the observers, when the type is registered.
    void deliver(const std::string& messageType, const std::string& payload);
    void setConnected(bool connected);
    std::vector<std::weak_ptr<plexwire::IObserver>> observers() const;

    std::set<std::string> notificationTypes() const;
    std::vector<ReportedEvent> reportedEvents() const;

private:
    const std::shared_ptr<FakeTesselService> service_;
    std::atomic<bool> connected_{true};
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<plexwire::IObserver>> observers_;
    std::set<std::string> types_;
    std::vector<ReportedEvent> events_;
};

}  // namespace qrx::testing
