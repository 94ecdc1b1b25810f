#include "foundation/ZMStateMachineTimed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ZMState.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"

namespace qrx {
namespace {

using qrx::testing::Latch;
using qrx::testing::RecordingExecutor;
using ::testing::ElementsAre;
using Transition = std::pair<int32_t, int32_t>;
using Machine = ZMStateMachineTimed<ZMState>;

constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

// Counts its destruction, which follows the machine's.
class WatchedState : public ZMState {
public:
    explicit WatchedState(Latch& destroyed) : destroyed_(destroyed) {}
    ~WatchedState() override { destroyed_.countDown(); }

private:
    Latch& destroyed_;
};

// The transitions a machine announced, with the threads they ran on.
class Transitions {
public:
    void connect(Machine& machine) {
        machine.stateChanged().connect([this](int32_t from, int32_t to) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.emplace_back(from, to);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        });
    }

    bool waitFor(Transition transition) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return std::find(seen_.begin(), seen_.end(), transition) != seen_.end(); });
    }

    std::vector<Transition> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::thread::id lastThread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.back();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Transition> seen_;
    std::vector<std::thread::id> threads_;
};

class ZMStateMachineTimedTest : public ::testing::Test {
protected:
    // Nothing may still be on its way to the capture when it goes.
    ~ZMStateMachineTimedTest() override {
        executor_.reset();
        capture_.sync();
    }

    std::shared_ptr<Machine> makeMachine() {
        auto machine = std::make_shared<Machine>(executor_, "consumption");
        machine->addState(StateConsumptionStateReady, std::make_shared<ZMState>());
        machine->addState(StateConsumptionStateQueue, std::make_shared<ZMState>());
        transitions_.connect(*machine);
        machine->setState(StateConsumptionStateReady);
        return machine;
    }

    testing::LogCapture capture_;
    testing::ScopedLogger logger_{0};
    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(2);
    Transitions transitions_;
};

TEST_F(ZMStateMachineTimedTest, ATimedStateReturnsOnAWorkerToTheStateItWasEnteredFrom) {
    auto machine = makeMachine();

    machine->setStateTimed(StateConsumptionStateQueue, 10);
    EXPECT_EQ(machine->currentState(), StateConsumptionStateQueue);
    EXPECT_EQ(machine->returnState(), StateConsumptionStateReady);

    ASSERT_TRUE(transitions_.waitFor({StateConsumptionStateQueue, StateConsumptionStateReady}));
    EXPECT_NE(transitions_.lastThread(), std::this_thread::get_id());
    EXPECT_EQ(machine->currentState(), StateConsumptionStateReady);
    EXPECT_THAT(transitions_.seen(), ElementsAre(Transition{StateNoState, StateConsumptionStateReady},
                                                 Transition{StateConsumptionStateReady, StateConsumptionStateQueue},
                                                 Transition{StateConsumptionStateQueue, StateConsumptionStateReady}));
    const std::string prefix = "     | Chat VRT | [" + machine->id() + "] consumption state: ";
    EXPECT_TRUE(capture_.waitFor(prefix + "StateConsumptionStateQueue -> StateConsumptionStateReady"));
}

// Entering the timed state again restarts the timer with the new duration and
// still returns to the state the machine came from.
TEST_F(ZMStateMachineTimedTest, EnteringTheTimedStateAgainKeepsTheEarlierReturnState) {
    auto machine = makeMachine();

    machine->setStateTimed(StateConsumptionStateQueue, kForever.count());
    machine->setStateTimed(StateConsumptionStateQueue, 10);
    EXPECT_EQ(machine->returnState(), StateConsumptionStateReady);

    ASSERT_TRUE(transitions_.waitFor({StateConsumptionStateQueue, StateConsumptionStateReady}));
    EXPECT_EQ(machine->currentState(), StateConsumptionStateReady);
    capture_.sync();
    EXPECT_TRUE(capture_.contains("consumption: ignoring the same state"));
}

// A plain transition made while the timer runs is not undone when it fires,
// however the caller reaches the machine.
TEST_F(ZMStateMachineTimedTest, APlainTransitionBecomesTheStateToReturnTo) {
    const std::pair<const char*, std::function<void(Machine&, int32_t)>> paths[] = {
        {"timed machine", [](Machine& machine, int32_t state) { machine.setState(state); }},
        {"base reference", [](ZMStateMachine<ZMState>& machine, int32_t state) { machine.setState(state); }},
        {"setStateAndReturn", [](Machine& machine, int32_t state) { machine.setStateAndReturn(state); }},
    };
    for (const auto& [name, setState] : paths) {
        SCOPED_TRACE(name);
        auto machine = makeMachine();

        machine->setStateTimed(StateConsumptionStateQueue, 10);
        setState(*machine, StateShutdown);
        EXPECT_EQ(machine->returnState(), StateShutdown);

        EXPECT_TRUE(capture_.waitFor("[" + machine->id() + "] consumption state: StateShutdown -> StateShutdown"));
        EXPECT_EQ(machine->currentState(), StateShutdown);
    }
}

// A negative duration is no duration: the machine returns at once. Converted to
// nanoseconds unchecked, the most negative ones overflow (-1e13 ms wraps to
// some 266 years).
TEST_F(ZMStateMachineTimedTest, ANegativeDurationReturnsAtOnce) {
    for (const int64_t milliseconds : {int64_t{-1}, int64_t{-10000000000000}, std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(milliseconds);
        auto machine = makeMachine();
        machine->setStateTimed(StateConsumptionStateQueue, milliseconds);
        EXPECT_TRUE(capture_.waitFor("[" + machine->id() +
                                     "] consumption state: StateConsumptionStateQueue -> StateConsumptionStateReady"));
    }
    // The longest duration is cut to what nanoseconds hold, not wrapped.
    auto machine = makeMachine();
    machine->setStateTimed(StateConsumptionStateQueue, std::numeric_limits<int64_t>::max());
    const auto timer = executor_->timers().back().lock();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->cancel(), 1u);
}

TEST_F(ZMStateMachineTimedTest, DestroyingTheMachineHandsItsTimerBack) {
    auto machine = makeMachine();
    machine->setStateTimed(StateConsumptionStateQueue, kForever.count());
    ASSERT_EQ(executor_->timers().size(), 1u);
    EXPECT_FALSE(executor_->timers()[0].expired());

    machine.reset();

    EXPECT_TRUE(executor_->timers()[0].expired());
}

// The timer outlives the machine here (the test keeps it), so its wait ends
// normally after the machine is gone; the handler must not touch it.
TEST_F(ZMStateMachineTimedTest, AMachineGoneBeforeItsTimerFiresIsNeverTouched) {
    auto executor = std::make_shared<RecordingExecutor>(1);
    Latch destroyed(1);
    auto machine = std::make_shared<Machine>(executor, "typing");
    machine->addState(StateTypingOutgoingAllow, std::make_shared<WatchedState>(destroyed));
    machine->addState(StateTypingOutgoingDeny, std::make_shared<ZMState>());
    machine->setState(StateTypingOutgoingAllow);
    machine->setStateTimed(StateTypingOutgoingDeny, 10);
    auto timer = executor->timers().at(0).lock();
    ASSERT_TRUE(timer);
    // Queued behind the machine's own wait; with one worker it runs after that handler.
    Latch fired(1);
    timer->asyncWait([&](const boost::system::error_code&) { fired.countDown(); });

    machine.reset();
    ASSERT_TRUE(destroyed.wait());
    ASSERT_TRUE(fired.wait());
    executor->stop();

    capture_.sync();
    EXPECT_FALSE(capture_.contains("StateTypingOutgoingDeny -> StateTypingOutgoingAllow"));
}

TEST_F(ZMStateMachineTimedTest, WithoutAnExecutorTheMachineLogsAndNeverTimesOut) {
    std::weak_ptr<AbstractExecutor> gone;
    {
        auto executor = std::make_shared<RecordingExecutor>(1);
        gone = executor;
    }
    auto machine = std::make_shared<Machine>(gone, "typing");
    capture_.sync();
    std::vector<testing::LogCapture::Entry> entries;
    for (const auto& entry : capture_.entries()) {
        if (entry.text.find("StateMachineTimed") != std::string::npos) entries.push_back(entry);
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, platform::LogPriority::Error);
    EXPECT_EQ(entries[0].text, "     | Chat StateMachineTimed | Executor is destroyed, cannot create timer.");

    machine->setState(StateTypingOutgoingAllow);
    machine->setStateTimed(StateTypingOutgoingDeny, 0);
    EXPECT_EQ(machine->currentState(), StateTypingOutgoingDeny);
    EXPECT_EQ(machine->returnState(), StateTypingOutgoingAllow);
    machine.reset();
}

// A wait that had already ended when the timer was armed again must not return
// the machine early. The test holds the machine's lock so that the ended wait's
// handler can only run after the re-arming.
TEST_F(ZMStateMachineTimedTest, AWaitThatEndedBeforeTheTimerWasArmedAgainIsIgnored) {
    auto machine = makeMachine();
    Latch destroyed(1);
    machine->addState(StateShutdown, std::make_shared<WatchedState>(destroyed));
    {
        auto locked = machine->lockCurrentState();
        machine->setStateTimed(StateConsumptionStateQueue, 1);
        auto timer = executor_->timers().at(0).lock();
        ASSERT_TRUE(timer);
        Latch ended(1);
        timer->asyncWait([&](const boost::system::error_code&) { ended.countDown(); });
        ASSERT_TRUE(ended.wait());  // both waits on the timer ended together
        machine->setStateTimed(StateConsumptionStateQueue, kForever.count());
    }
    // The stale handler holds the machine while it runs: the states go only after it.
    machine.reset();
    ASSERT_TRUE(destroyed.wait());

    EXPECT_THAT(transitions_.seen(), ElementsAre(Transition{StateNoState, StateConsumptionStateReady},
                                                 Transition{StateConsumptionStateReady, StateConsumptionStateQueue}));
}

}  // namespace
}  // namespace qrx
