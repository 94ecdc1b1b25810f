#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tessel/SimulatedService.h"

namespace qrx::testing {

// Several simulated services behind one transport: each request goes to the
// service of its URL's host, or to the first one; what any of them pushes
// reaches the one sink, and the transport is up while every one of them is.
class ServicesByHost : public SimulatedService {
public:
    explicit ServicesByHost(std::shared_ptr<SimulatedService> fallback);
    ~ServicesByHost() override;
    ServicesByHost(const ServicesByHost&) = delete;
    ServicesByHost& operator=(const ServicesByHost&) = delete;

    // Requests to that host go to the service; it hears the handlers set so far.
    void add(std::string host, std::shared_ptr<SimulatedService> service);

    TesselAnswer handle(const TesselRequest& request) override;
    void flush() override;
    bool pushesWaiting() const override;
    void setSink(Sink sink) override;
    void setFailureHandler(FailureHandler handler) override;
    void setConnectionListener(ConnectionListener listener) override;
    bool transportUp() const override;

private:
    std::vector<std::shared_ptr<SimulatedService>> members() const;
    void memberConnectionChanged();
    void listenTo(SimulatedService& service);

    mutable std::mutex mutex_;
    const std::shared_ptr<SimulatedService> fallback_;
    std::vector<std::pair<std::string, std::shared_ptr<SimulatedService>>> byHost_;
    Sink sink_;
    FailureHandler failureHandler_;
    ConnectionListener connectionListener_;
    bool reportedUp_ = true;
};

}  // namespace qrx::testing
