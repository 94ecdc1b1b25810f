#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/optional.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/tessel/SimulatedService.h"

namespace qrx::testing {

// Serves what reaches the Java wrapper stand-in from a simulated service (the
// Tessel one, or several behind a ServicesByHost), on a thread of its own, so
// that the clients run over the real
// transport bridge: each request frame is read back into a request and its
// answer goes back through the wrapper's natives as a reply frame (with its
// headers, which the stand-in's own reply frame lacks), or as a failed Java
// future; what the service pushes arrives as targeted messages, and its
// transport going down and up as the wrapper's connection events. A failed
// request check is a test failure. Delayed answers wait on the executor.
class FarEndPump {
public:
    FarEndPump(FarEnd farEnd, std::shared_ptr<SimulatedService> service, std::weak_ptr<AbstractExecutor> executor);
    // Stops serving; the service pushes to nobody afterwards.
    ~FarEndPump();
    FarEndPump(const FarEndPump&) = delete;
    FarEndPump& operator=(const FarEndPump&) = delete;

    // The request a frame of the library's writer carries; nothing when the
    // frame cannot be read.
    static optional<TesselRequest> requestOf(const std::vector<char>& frame);
    // A reply frame whose transport status is success and whose HTTP status,
    // headers and body are the reply's.
    static std::vector<char> replyFrame(const std::string& requestId, const TesselReply& reply);

private:
    void run();

    const FarEnd farEnd_;
    const std::shared_ptr<SimulatedService> service_;
    const std::weak_ptr<AbstractExecutor> executor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace qrx::testing
