/*
 * Spreads one service's interface over several members and folds their connection states into one.
 * Calls that concern all members go through members(), a copy of the list taken under the mutex,
 * so that the members themselves are called with the mutex free. Each member's connection listener
 * leads back to memberConnectionChanged, which takes that same mutex.
 */
#include "tests/support/tessel/ServicesByHost.h"

#include <exception>

#include "foundation/ZUri.h"

namespace qrx::testing {

ServicesByHost::ServicesByHost(std::shared_ptr<SimulatedService> fallback) : fallback_(std::move(fallback)) {
    // Start from the first service's real state, so that the first change is measured against it.
    reportedUp_ = fallback_->transportUp();
    listenTo(*fallback_);
}

ServicesByHost::~ServicesByHost() {
    // The listeners hold a bare this, and the shared members may outlive this object.
    for (const auto& member : members()) member->setConnectionListener(nullptr);
}

void ServicesByHost::listenTo(SimulatedService& service) {
    service.setConnectionListener([this](bool) { memberConnectionChanged(); });
}

void ServicesByHost::add(std::string host, std::shared_ptr<SimulatedService> service) {
    Sink sink;
    FailureHandler failureHandler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        byHost_.emplace_back(std::move(host), service);
        sink = sink_;
        failureHandler = failureHandler_;
    }
    if (sink) service->setSink(std::move(sink));
    if (failureHandler) service->setFailureHandler(std::move(failureHandler));
    listenTo(*service);
    // A service that is already down when added brings the whole down, and the listener hears of
    // it here.
    memberConnectionChanged();
}

std::vector<std::shared_ptr<SimulatedService>> ServicesByHost::members() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<SimulatedService>> all{fallback_};
    for (const auto& [host, service] : byHost_) all.push_back(service);
    return all;
}

TesselAnswer ServicesByHost::handle(const TesselRequest& request) {
    std::shared_ptr<SimulatedService> target = fallback_;
    try {
        const optional<std::string> host = ZUri(request.url).host();
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [name, service] : byHost_) {
            // The search goes on after a match, so of two services added for the same host the
            // later one answers.
            if (host && *host == name) target = service;
        }
    } catch (const std::exception&) {
        // A URL that does not parse is the first service's to refuse.
    }
    return target->handle(request);
}

void ServicesByHost::flush() {
    for (const auto& member : members()) member->flush();
}

bool ServicesByHost::pushesWaiting() const {
    for (const auto& member : members()) {
        if (member->pushesWaiting()) return true;
    }
    return false;
}

void ServicesByHost::setSink(Sink sink) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink_ = sink;
    }
    for (const auto& member : members()) member->setSink(sink);
}

void ServicesByHost::setFailureHandler(FailureHandler handler) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failureHandler_ = handler;
    }
    for (const auto& member : members()) member->setFailureHandler(handler);
}

void ServicesByHost::setConnectionListener(ConnectionListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectionListener_ = std::move(listener);
}

bool ServicesByHost::transportUp() const {
    for (const auto& member : members()) {
        if (!member->transportUp()) return false;
    }
    return true;
}

void ServicesByHost::memberConnectionChanged() {
    const bool up = transportUp();
    ConnectionListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With two members down, the second loss reports nothing, and the return is reported once
        // both are up again.
        if (up == reportedUp_) return;
        reportedUp_ = up;
        listener = connectionListener_;
    }
    if (listener) listener(up);
}

}  // namespace qrx::testing
