#pragma once

#include <functional>
#include <string>

#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// A simulated service as its front ends drive it, whatever it simulates: a
// request in, an answer out; the messages it pushes to the sink once flushed;
// departures from what it accepts to the failure handler; its transport going
// down and up to the connection listener. Handlers are called without the
// service's locks held.
class SimulatedService {
public:
    using Sink = std::function<void(const TesselMessage&)>;
    using FailureHandler = std::function<void(const std::string& failure)>;
    using ConnectionListener = std::function<void(bool up)>;

    virtual ~SimulatedService() = default;

    virtual TesselAnswer handle(const TesselRequest& request) = 0;
    // Hands what the answers caused to the sink, after their replies.
    virtual void flush() = 0;
    virtual bool pushesWaiting() const = 0;

    virtual void setSink(Sink sink) = 0;
    virtual void setFailureHandler(FailureHandler handler) = 0;
    virtual void setConnectionListener(ConnectionListener listener) = 0;
    virtual bool transportUp() const = 0;
};

}  // namespace qrx::testing
