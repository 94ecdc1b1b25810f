/*
 * Drives one seeded run in virtual time: the generator picks which ready task goes next, and an
 * agenda keyed by due time fires delayed actions as the clock advances. Steps, calls and callbacks
 * go into one trace, and broken invariants are recorded beside them. The phases fit the order
 * workload, settle, shutDown, finish, because answers and callbacks become violations once
 * shutdown is marked.
 */
#include "tests/simulation/SimulationRun.h"

#include <utility>

#include "foundation/identifiers.h"

namespace qrx::testing {

SimulationRun::SimulationRun(uint64_t seed)
    : random_(seed), executor_(std::make_shared<ManualExecutor>()) {
    outcome_.seed = seed;
    // The client's own draws (request ids, retry jitter) come from the seed too.
    reseedRandom(seed);
    // The executor calls this under its lock; the numbers are only ever drawn on the driving thread.
    executor_->setPicker([this](std::size_t ready) {
        // Folds in how many tasks were ready at each pick, so two runs with equal traces can still
        // be told apart by their scheduling.
        outcome_.schedule = (outcome_.schedule ^ ready) * 0x100000001b3ULL;
        return random_.below(ready);
    });
}

SimulationRun::~SimulationRun() {
    // The picker captures this run, and others may share the executor, so it is removed before the
    // run's members go away.
    executor_->setPicker(nullptr);
    executor_->stop();
}

void SimulationRun::note(const std::string& step) {
    const auto at = executor_->now() - ManualExecutor::kStartTime;
    outcome_.trace.push_back(std::to_string(at.count()) + "ms " + step);
}

void SimulationRun::violate(const std::string& invariant) {
    note("BROKEN: " + invariant);
    // Only the first violation is kept as the verdict; later ones appear in the trace alone.
    if (outcome_.broken.empty()) outcome_.broken = invariant;
}

std::size_t SimulationRun::call(const std::string& what) {
    calls_.push_back({what, 0});
    note("#" + std::to_string(calls_.size() - 1) + " " + what);
    // The index is the handle the caller passes to answered().
    return calls_.size() - 1;
}

void SimulationRun::answered(std::size_t call, const std::string& how) {
    Call& made = calls_.at(call);
    const std::string name = "#" + std::to_string(call) + " " + made.what;
    note(name + " -> " + how);
    if (++made.answers > 1) violate("answered twice: " + name);
    if (shutDown_) violate("answered after shutdown: " + name);
}

std::vector<std::string> SimulationRun::unanswered() const {
    std::vector<std::string> open;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (calls_[i].answers == 0) open.push_back("#" + std::to_string(i) + " " + calls_[i].what);
    }
    return open;
}

void SimulationRun::callback(const std::string& what) {
    note("told " + what);
    if (shutDown_) violate("callback after shutdown: " + what);
}

void SimulationRun::later(std::chrono::milliseconds delay, std::string what, std::function<void()> action) {
    agenda_.emplace(executor_->now() + delay, std::make_pair(std::move(what), std::move(action)));
}

void SimulationRun::pass(std::chrono::milliseconds duration) {
    const auto until = executor_->now() + duration;
    while (!agenda_.empty() && agenda_.begin()->first <= until) {
        auto next = agenda_.begin();
        executor_->advance(next->first - executor_->now());
        auto action = std::move(next->second);
        // Erased before the action runs, so the action can schedule more. An entry it adds within
        // the same span still fires in this pass: from 1000 ms, pass(400) can run one at 1100 that
        // adds one at 1200, then end at 1400.
        agenda_.erase(next);
        note(action.first);
        action.second();
    }
    executor_->advance(until - executor_->now());
}

// Loops because an action may schedule another beyond the entry that was last when the pass began.
void SimulationRun::drainAgenda() {
    while (!agenda_.empty()) pass(agenda_.rbegin()->first - executor_->now());
}

void SimulationRun::workload(const std::function<void()>& step) {
    const int64_t steps = random_.between(20, 60);
    for (int64_t made = 0; made < steps && !broken(); ++made) {
        step();
        pass(std::chrono::milliseconds(random_.between(0, 400)));
    }
}

bool SimulationRun::settle() {
    note("faults stop");
    // Runs the delayed ends of faults first, so the ten virtual minutes that follow start with
    // them lifted.
    drainAgenda();
    // Whatever was scripted and not yet taken is taken by the requests that follow.
    for (int i = 0; i < 600 && !broken(); ++i) pass(std::chrono::seconds(1));
    if (broken()) return false;
    for (const std::string& open : unanswered()) {
        violate("not answered once the faults stopped: " + open);
        return false;
    }
    return true;
}

void SimulationRun::shutDown(const std::function<void()>& shutdown) {
    note("shutdown");
    shutdown();
    // Marked only after the shutdown call returns: answers given inside it are allowed, those from
    // the pending work below are violations.
    markShutDown();
    executor_->runPending();
    if (!executor_->advancePastEveryDeadline(1000)) {
        violate("timers still armed after shutdown: " + std::to_string(executor_->armedWaits()));
    }
}

SimulationOutcome SimulationRun::finish() { return outcome_; }

}  // namespace qrx::testing
