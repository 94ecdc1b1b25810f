#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "foundation/AbstractExecutor.h"
#include "foundation/Timer.h"
#include "foundation/optional.h"

namespace qrx::testing {

// An executor whose time moves only when the test moves it, so that timing
// tests neither sleep nor race real timers. post() queues; runPending() and
// advance() run the queue on the calling thread. Its timers wait on its own
// clock: advance() fires every wait that falls due, in deadline order, and
// before the next deadline runs all that the last expiries queued, so a wait
// armed by a handler fires within the same advance once its deadline is
// passed. The waits of one deadline are queued together in the order they
// were armed, as the event loop queues timers that expire at one tick: one
// that cancels another is too late to stop its handler. Work posted through
// its strands is run by the same calls.
//
// Other threads may post, arm and cancel timers and read the clock; one
// thread at a time drives it. An exception from a function run here leaves
// through the driving call; the function is gone from the queue by then.
class ManualExecutor : public AbstractExecutor {
public:
    // Where the clock starts: far from 0, which the retriers read as "idle".
    static constexpr std::chrono::milliseconds kStartTime{1000000};

    ManualExecutor();
    // Drops queued work and every timer and strand without running anything.
    ~ManualExecutor() override;
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    boost::asio::io_context& ioContext() override;
    // Queues the function; false after stop(), the function then dropped unrun.
    bool post(std::function<void()> function) override;
    std::weak_ptr<Timer> createTimer() override;
    void removeTimer(const std::weak_ptr<Timer>& timer) override;
    std::weak_ptr<Strand> createStrand() override;
    void removeStrand(const std::weak_ptr<Strand>& strand) override;

    // Runs what is queued and every wait due now, and all that they queue,
    // until nothing is left. Returns how many functions and expiries ran.
    std::size_t runPending();
    // Moves the clock on by the duration, firing each wait on the way with the
    // clock at its deadline. Returns how many functions and expiries ran.
    std::size_t advance(std::chrono::nanoseconds duration);
    // Moves the clock to the earliest deadline and fires what is due there;
    // false (and nothing run) when no wait is armed.
    bool advanceToNextDeadline();
    // Advances deadline by deadline until no wait is armed, over at most
    // `limit` deadlines (a wait that re-arms itself would go on for ever).
    // True when no wait is left: "advance past every deadline".
    bool advancePastEveryDeadline(std::size_t limit = 10000);

    std::chrono::milliseconds now() const override;
    // Reads this executor's clock; may outlive the executor.
    std::function<std::chrono::milliseconds()> clock() const;
    // The earliest deadline of an armed wait.
    optional<std::chrono::milliseconds> nextDeadline() const;
    std::size_t armedWaits() const;
    // Timers handed out and not yet removed.
    std::size_t timerCount() const;

    // Which of the ready functions runs next, given how many are ready (the
    // result is taken modulo that count); unset, the oldest. A pool of several
    // workers runs ready work in any order, and a simulation picks one. Called
    // with the executor's lock held: it must not call back into the executor.
    using Picker = std::function<std::size_t(std::size_t ready)>;
    void setPicker(Picker picker);

    // As a stopped pool: later posts are refused, queued work and armed waits
    // are dropped unrun, timers and strands are forgotten (their weak pointers
    // no longer lock). A second call is harmless.
    void stop();

    class Core;

private:
    std::size_t runUntil(std::chrono::nanoseconds deadline);
    std::size_t drain();
    void forgetAll();

    const std::shared_ptr<Core> core_;
    boost::asio::io_context ioContext_;
    mutable std::mutex listsMutex_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::shared_ptr<Strand>> strands_;
};

}  // namespace qrx::testing
