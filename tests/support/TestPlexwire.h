#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeTesselService.h"
#include "transport/plexwire/IPlexwire.h"

namespace qrx::testing {

// A persistent transport over the Tessel stand-in: requests go to the
// service, what it pushes reaches the observers as targeted messages, and its
// transport going down and up reaches them as the connection's events.
class TestPlexwire : public plexwire::IPlexwire {
public:
    // Takes the service's pushes and connection changes.
    static std::shared_ptr<TestPlexwire> attach(std::shared_ptr<FakeTesselService> service);

    explicit TestPlexwire(std::shared_ptr<FakeTesselService> service);

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override;
    using IZNHttpTransport::sendRequest;

    // A new observer is told the connection state at once.
    void addObserver(std::weak_ptr<plexwire::IObserver> observer) override;
    void removeObserver(std::weak_ptr<plexwire::IObserver> observer) override;

    void deliver(const std::string& messageType, const std::string& payload);
    void setConnected(bool connected);
    std::vector<std::weak_ptr<plexwire::IObserver>> observers() const;

private:
    const std::shared_ptr<FakeTesselService> service_;
    std::atomic<bool> connected_{true};
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<plexwire::IObserver>> observers_;
};

}  // namespace qrx::testing
