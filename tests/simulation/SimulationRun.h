#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/simulation/SimRandom.h"
#include "tests/support/ManualExecutor.h"

namespace qrx::testing {

// How one seed's run ended: the first invariant it broke (empty when none)
// and the steps it took.
struct SimulationOutcome {
    uint64_t seed = 0;
    std::string broken;
    std::vector<std::string> trace;
    // A digest of how much work was ready at each of the executor's picks:
    // two runs that queue different work part here before the trace shows it.
    uint64_t schedule = 0;
    bool passed() const { return broken.empty(); }
};

// What every simulated world shares: the seed's numbers, the one manual-clock
// executor whose ready work runs in the order the seed picks, the trace, the
// ledger of callers' calls and their answers, and the driver's own agenda of
// later actions (faults ending, held pushes let go).
class SimulationRun {
public:
    explicit SimulationRun(uint64_t seed);
    virtual ~SimulationRun();
    SimulationRun(const SimulationRun&) = delete;
    SimulationRun& operator=(const SimulationRun&) = delete;

    SimRandom& random() { return random_; }
    const std::shared_ptr<ManualExecutor>& executor() const { return executor_; }

    void note(const std::string& step);
    // The first call wins: later ones only join the trace.
    void violate(const std::string& invariant);
    bool broken() const { return !outcome_.broken.empty(); }

    // A caller's call that must be answered exactly once, and never after shutdown.
    std::size_t call(const std::string& what);
    void answered(std::size_t call, const std::string& how);
    // The calls not answered, as "#id what".
    std::vector<std::string> unanswered() const;
    // From now on any answer or notification breaks "no callback after shutdown".
    void markShutDown() { shutDown_ = true; }
    void callback(const std::string& what);

    // Runs the action when the clock reaches the delay from now.
    void later(std::chrono::milliseconds delay, std::string what, std::function<void()> action);
    // Moves the clock on, running the agenda's actions at their times.
    void pass(std::chrono::milliseconds duration);
    // Runs the agenda to its end.
    void drainAgenda();

    // The workload: 20 to 60 steps, each followed by up to 400 ms, until one breaks an invariant.
    void workload(const std::function<void()>& step);
    // The faults stop: the agenda runs out and time passes every deadline
    // (600 s); false once an invariant broke, a call left unanswered too.
    bool settle();
    // Shuts the client down; from then on nothing may answer or tell, and no timer may stay armed.
    void shutDown(const std::function<void()>& shutdown);

    SimulationOutcome finish();

private:
    struct Call {
        std::string what;
        int answers = 0;
    };

    SimRandom random_;
    std::shared_ptr<ManualExecutor> executor_;
    SimulationOutcome outcome_;
    std::vector<Call> calls_;
    bool shutDown_ = false;
    std::multimap<std::chrono::milliseconds, std::pair<std::string, std::function<void()>>> agenda_;
};

}  // namespace qrx::testing
