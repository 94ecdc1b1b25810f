/*
 * Turns the run's random draws into scripted replies and into disturbances of pushes or the
 * transport, noting each one in the trace. The two draw functions each take a delay first and a
 * case second, and share one switch for the fate of a single request. A disturbance that lasts
 * puts its own end on the run's agenda, so draining the agenda restores normal service, while a
 * request fault stays queued until a request takes it.
 */
#include "tests/simulation/FaultSchedule.h"

#include <chrono>
#include <string>

#include "transport/http/errorCodes.h"

namespace qrx::testing {
namespace {

// Must match the switch in requestFault: a draw below 6 gives 0 to 5, and 5 lands in the default.
// A case added there without raising this is never drawn, and drawTesselFault counts its own cases
// from here.
constexpr std::size_t kRequestFaults = 6;

// What the transport reports for a reply that never came: a failure, never a
// success without a response.
TesselScripted timedOut() {
    return TesselScripted::fail({0, error_codes::kTimeout, error_codes::kCommandTimeoutMessage});
}

TesselScripted requestFault(SimulationRun& run, std::size_t which, std::chrono::milliseconds delay) {
    switch (which) {
        case 0:
            run.note("fault: next reply late by " + std::to_string(delay.count()) + "ms");
            return TesselScripted::served().after(delay);
        case 1:
            // The transport gives up on a reply that never comes.
            run.note("fault: next request applied, its reply lost");
            return timedOut().afterApplying().after(delay);
        case 2:
            run.note("fault: next request lost");
            return timedOut().after(delay);
        case 3: {
            // The change is already applied when either status arrives, so a 5xx here does not
            // mean that nothing happened.
            const int status = run.random().chance(50) ? 500 : 503;
            run.note("fault: next request applied, then " + std::to_string(status));
            return TesselScripted::appliedThen(status);
        }
        case 4: {
            const int seconds = static_cast<int>(run.random().between(1, 5));
            run.note("fault: next request 429, Retry-After " + std::to_string(seconds));
            return TesselScripted::respond(429, R"({"code":20429,"message":"Too many requests"})",
                                           {{"Retry-After", std::to_string(seconds)}});
        }
        default:
            run.note("fault: the transport breaks during the next reply");
            return TesselScripted::raising();
    }
}

// Both ends can be drawn, since between() counts its upper bound in.
std::chrono::milliseconds drawDelay(SimulationRun& run) {
    return std::chrono::milliseconds(run.random().between(10, 3000));
}

}  // namespace

// The failure handler keeps a reference to the run, so the run must outlive the service.
std::shared_ptr<FakeTesselService> makeTesselService(SimulationRun& run) {
    auto service = std::make_shared<FakeTesselService>(run.executor());
    // Virtual time is cut to whole seconds, so 1999 ms reads as 1.
    service->tessel().setClock([clock = run.executor()->clock()] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(clock()).count());
    });
    service->tessel().setFailureHandler(
        [&run](const std::string& failure) { run.violate("the service refused a request: " + failure); });
    service->setDefaultReply(FakeTesselService::Reply::served());
    return service;
}

TesselScripted drawRequestFault(SimulationRun& run) {
    // Drawn in its own statement because C++ leaves the order of argument evaluation open: with
    // both draws inside the call, compilers could swap them and one seed would give different
    // runs.
    const auto delay = drawDelay(run);
    return requestFault(run, run.random().below(kRequestFaults), delay);
}

void drawTesselFault(SimulationRun& run, FakeTesselService& service) {
    TesselService& tessel = service.tessel();
    const auto delay = drawDelay(run);
    // Eleven equally likely values: 0 to 5 are request faults, 6 and 7 duplicate or hold pushes, 8
    // drops confirmations, 9 and 10 take the transport down.
    const std::size_t which = run.random().below(kRequestFaults + 5);
    if (which < kRequestFaults) {
        service.enqueue(FakeTesselService::Reply{requestFault(run, which, delay)});
        return;
    }
    switch (which - kRequestFaults) {
        case 0:
        case 1: {
            const TesselPushKind kind = run.random().chance(60) ? TesselPushKind::Event : TesselPushKind::Confirmation;
            const char* kindName = kind == TesselPushKind::Event ? "events" : "confirmations";
            if (run.random().chance(50)) {
                run.note(std::string("fault: ") + kindName + " duplicated");
                tessel.setPushMode(kind, TesselPushMode::Duplicate);
            } else {
                run.note(std::string("fault: ") + kindName + " held");
                tessel.setPushMode(kind, TesselPushMode::Hold);
            }
            // Objects are reordered against each other, never one object's own events.
            const TesselRelease order =
                run.random().chance(50) ? TesselRelease::ObjectsLastFirst : TesselRelease::AsHeld;
            // The action holds a reference to the service's state and runs later, so the service
            // must live until the agenda has run.
            run.later(delay,
                      std::string(kindName) + " pass again" +
                          (order == TesselRelease::ObjectsLastFirst ? ", held ones last first" : ""),
                      [&tessel, kind, order] {
                          tessel.setPushMode(kind, TesselPushMode::Pass);
                          tessel.releasePushes(kind, order);
                      });
            return;
        }
        case 2:
            run.note("fault: confirmations dropped");
            tessel.setPushMode(TesselPushKind::Confirmation, TesselPushMode::Drop);
            run.later(delay, "confirmations pass again",
                      [&tessel] { tessel.setPushMode(TesselPushKind::Confirmation, TesselPushMode::Pass); });
            return;
        default:
            // With the transport already down nothing is noted or scheduled, so outages never
            // overlap and the pending action ends the current one.
            if (!tessel.transportUp()) return;
            run.note("fault: transport down");
            tessel.setTransportUp(false);
            run.later(delay, "transport up", [&tessel] { tessel.setTransportUp(true); });
            return;
    }
}

}  // namespace qrx::testing
