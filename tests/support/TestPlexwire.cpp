/*
 * Adapts the simulated service to the client's transport interface. Requests go straight through
 * to the service; pushes and connection changes come back through the two callbacks that attach()
 * installs, ending in deliver() and setConnected(). Those two walk a copy of the observer list, so
 * mutex_ is not held while observer code runs and an observer may call back into this object.
 */
#include "tests/support/TestPlexwire.h"

#include <algorithm>

#include "transport/http/ZNPayloadHelper.h"

namespace qrx::testing {
// The callbacks hold a weak pointer because the transport already owns the service: a strong one
// would form a cycle and keep both alive. An object made with the constructor alone gets no pushes
// or connection changes.
std::shared_ptr<TestPlexwire> TestPlexwire::attach(std::shared_ptr<FakeTesselService> service) {
    auto plexwire = std::make_shared<TestPlexwire>(service);
    std::weak_ptr<TestPlexwire> weak = plexwire;
    service->setPushTarget([weak](const std::string& type, const std::string& payload) {
        if (auto transport = weak.lock()) transport->deliver(type, payload);
    });
    service->setConnectionTarget([weak](bool up) {
        if (auto transport = weak.lock()) transport->setConnected(up);
    });
    return plexwire;
}

// Reads the state through service_, as the parameter has been moved from by then. This relies on
// service_ being declared before connected_.
TestPlexwire::TestPlexwire(std::shared_ptr<FakeTesselService> service)
    : service_(std::move(service)), connected_(service_->tessel().transportUp()) {}

cancellable_future<TestPlexwire::Result> TestPlexwire::sendRequest(std::shared_ptr<IZNHttpRequest> request) {
    return service_->sendRequest(std::move(request));
}

// The token's value is not looked at: any call counts as accepted, and the future is already
// resolved on return.
future<ZOperationResult<void>> TestPlexwire::updateToken(const std::string&) {
    service_->acceptToken();
    return resolvedFuture(ZOperationResult<void>());
}

optional<ZErrorInfo> TestPlexwire::getLastError() const { return service_->getLastError(); }

void TestPlexwire::notifyObservers() {
    for (const auto& observer : observers()) {
        if (auto locked = observer.lock()) locked->onNotified();
    }
}

void TestPlexwire::addNotificationType(const std::string& messageType) {
    std::lock_guard<std::mutex> lock(mutex_);
    types_.insert(messageType);
}

void TestPlexwire::reportEvent(const plexwire::StartupEvent& event, const std::string& topic, int32_t flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event, topic, flag});
}

std::set<std::string> TestPlexwire::notificationTypes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
}

std::vector<TestPlexwire::ReportedEvent> TestPlexwire::reportedEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void TestPlexwire::addObserver(std::weak_ptr<plexwire::IObserver> observer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observers_.push_back(observer);
    }
    // Told outside the lock, since mutex_ is not recursive and the observer may call back. An
    // observer that has already expired stays in the list but is told nothing.
    if (auto locked = observer.lock()) {
        if (connected_) {
            locked->onConnected();
        } else {
            locked->onDisconnected("Unknown reason");
        }
    }
}

void TestPlexwire::removeObserver(std::weak_ptr<plexwire::IObserver> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Weak pointers have no equality, so two are taken as the same when neither orders before the
    // other by owner. This also matches expired observers, and removes an observer added twice in
    // one call.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const std::weak_ptr<plexwire::IObserver>& held) {
                                        return !held.owner_before(observer) && !observer.owner_before(held);
                                    }),
                     observers_.end());
}

void TestPlexwire::deliver(const std::string& messageType, const std::string& payload) {
    {
        // The lock must end before observers() is called, which takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        if (types_.count(messageType) == 0) return;
    }
    for (const auto& observer : observers()) {
        if (auto locked = observer.lock()) locked->onTargetedMessageReceived(messageType, makeStringPayload(payload));
    }
}

void TestPlexwire::setConnected(bool connected) {
    // Stored before the observers are told, so one added from within a callback is given the new
    // state.
    connected_ = connected;
    for (const auto& observer : observers()) {
        auto locked = observer.lock();
        if (!locked) continue;
        if (connected) {
            locked->onConnected();
        } else {
            locked->onDisconnected(tessel_wire::kTransportDownReason);
        }
    }
}

std::vector<std::weak_ptr<plexwire::IObserver>> TestPlexwire::observers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_;
}

}  // namespace qrx::testing
