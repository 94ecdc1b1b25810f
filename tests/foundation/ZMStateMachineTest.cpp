/*
 * Drives a ZMStateMachine with small state objects that write each enter and exit into a shared
 * journal, where a connected slot can also write the signals. One ordered list then shows how
 * state callbacks and signals interleave, while captured log lines are checked beside it. The
 * fixture tests run setup transitions, clear what these left behind, make the transition under
 * test and compare whole sequences. Later tests cover exceptions, generated ids, transitions from
 * several threads and the table of state names.
 */
#include "foundation/ZMStateMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ZMState.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the states and the signal saw, in order.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy taken under the lock, so a matcher works on a snapshot that later entries
    // cannot change.
    std::vector<std::string> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    // Mutable because the const get() has to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Keeps only a reference to the journal, so the journal must outlive every state, including those
// the machine still shares.
class TestState : public ZMState {
public:
    TestState(int32_t id, Journal& journal) : id_(id), journal_(journal) {}

    void onEnter(int32_t previous) override {
        journal_.add("enter " + std::to_string(id_) + " from " + std::to_string(previous));
        // Runs after the entry is written, so whatever a nested transition records follows this
        // state's own "enter" line, and a throwing hook still leaves that line behind.
        if (enterHook) enterHook();
    }
    void onExit(int32_t next) override { journal_.add("exit " + std::to_string(id_) + " to " + std::to_string(next)); }

    int32_t id() const { return id_; }

    std::function<void()> enterHook;

private:
    int32_t id_;
    Journal& journal_;
};

using Machine = ZMStateMachine<TestState>;

// Lines of the messaging log as the Android log receives them: no instance.
std::string vrt(const std::string& text) { return "     | Chat VRT | " + text; }

class ZMStateMachineTest : public ::testing::Test {
protected:
    // Nothing may still be on its way to the capture when it goes.
    ~ZMStateMachineTest() override { capture_.sync(); }

    // Returns the same object the machine was given, so a test can set enterHook after
    // registration.
    std::shared_ptr<TestState> addState(int32_t id) {
        auto state = std::make_shared<TestState>(id, journal_);
        machine_.addState(static_cast<uint32_t>(id), state);
        return state;
    }

    // Only transitions made after this call are recorded; tests call it late to keep setup signals
    // out of the journal.
    void recordSignal() {
        machine_.stateChanged().connect([this](int32_t from, int32_t to) {
            journal_.add("signal " + std::to_string(from) + " " + std::to_string(to));
        });
    }

    std::vector<std::string> lines() {
        capture_.sync();
        return capture_.texts();
    }

    testing::LogCapture capture_;
    testing::ScopedLogger logger_{0};
    Journal journal_;
    // Declared last and so destroyed first: its states and the recording slot refer to journal_,
    // which must still exist then.
    Machine machine_{"client", "abc12"};
};

TEST_F(ZMStateMachineTest, TheFirstTransitionComesFromNoState) {
    addState(StateNotInitialized);
    recordSignal();

    machine_.setState(StateNotInitialized);

    EXPECT_EQ(machine_.currentState(), StateNotInitialized);
    // With no previous state there is nothing to leave, so no "exit" comes first and the previous
    // id is -1.
    EXPECT_THAT(journal_.get(), ElementsAre("enter 0 from -1", "signal -1 0"));
    EXPECT_THAT(lines(), ElementsAre(vrt("[abc12] client state: StateNoState -> StateNotInitialized")));
}

TEST_F(ZMStateMachineTest, ATransitionLeavesThenEntersThenSignals) {
    addState(StateNotInitialized);
    addState(StateInitializing);
    machine_.setState(StateNotInitialized);
    recordSignal();
    journal_.clear();
    // The sync has to precede the clear, or a line from the setup transition could arrive
    // afterwards and show up among the expected ones.
    capture_.sync();
    capture_.clear();

    machine_.setState(StateInitializing);

    EXPECT_THAT(journal_.get(), ElementsAre("exit 0 to 1", "enter 1 from 0", "signal 0 1"));
    EXPECT_THAT(lines(), ElementsAre(vrt("[abc12] client state: StateNotInitialized -> StateInitializing")));
}

TEST_F(ZMStateMachineTest, ARepeatedOrInvalidStateIsLoggedAndIgnored) {
    struct Case {
        int32_t next;
        std::vector<std::string> lines;
    };
    // Each request logs the attempted transition first and then why it was ignored. 21 is one past
    // the last named id, 20. The lowest int32_t is written as a subtraction because 2147483648
    // does not fit an int before the minus is applied.
    const std::vector<Case> cases = {
        {StateInitialized,
         {vrt("[abc12] client state: StateInitialized -> StateInitialized"),
          vrt("[abc12] client: ignoring the same state")}},
        {21,
         {vrt("[abc12] client state: StateInitialized -> unknownState"),
          vrt("[abc12] client: ignoring incorrect state 21")}},
        {StateNoState,
         {vrt("[abc12] client state: StateInitialized -> StateNoState"),
          vrt("[abc12] client: ignoring incorrect state -1")}},
        {-2147483647 - 1,
         {vrt("[abc12] client state: StateInitialized -> unknownState"),
          vrt("[abc12] client: ignoring incorrect state -2147483648")}},
    };
    addState(StateInitialized);
    machine_.setState(StateInitialized);
    recordSignal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        journal_.clear();
        capture_.sync();
        capture_.clear();

        machine_.setState(c.next);

        EXPECT_EQ(machine_.currentState(), StateInitialized);
        EXPECT_THAT(journal_.get(), IsEmpty());
        EXPECT_EQ(lines(), c.lines);
    }
}

TEST_F(ZMStateMachineTest, AStateWithoutObjectIsStillEnteredAndLeft) {
    addState(StateInitialized);
    recordSignal();

    machine_.setState(StateProcessing);
    machine_.setState(StateInitialized);

    EXPECT_EQ(machine_.currentState(), StateInitialized);
    // Id 3 has no object, so entering it yields only its signal, and leaving it yields no "exit"
    // before "enter 2 from 3". The ids still advance as usual.
    EXPECT_THAT(journal_.get(), ElementsAre("signal -1 3", "enter 2 from 3", "signal 3 2"));
    EXPECT_FALSE(machine_.lockCurrentState().state == nullptr);
    machine_.setState(StateStopped);
    EXPECT_EQ(machine_.lockCurrentState().state, nullptr);
}

TEST_F(ZMStateMachineTest, TheFirstObjectAddedUnderAnIdStays) {
    auto first = addState(StateInitialized);
    addState(StateInitialized);
    machine_.setState(StateInitialized);

    auto current = machine_.lockCurrentState();
    // Compares pointers: the second addState under id 2 must not have replaced the first object.
    EXPECT_EQ(current.state, first);
    EXPECT_TRUE(current.lock.owns_lock());
}

TEST_F(ZMStateMachineTest, ANestedTransitionFromOnEnterCompletesBeforeTheOuterGoesOn) {
    addState(StateNotInitialized);
    auto initializing = addState(StateInitializing);
    addState(StateInitialized);
    machine_.setState(StateNotInitialized);
    recordSignal();
    journal_.clear();
    capture_.sync();
    capture_.clear();
    // The hook calls setState on the same thread while the outer setState is still inside onEnter,
    // so the machine must accept re-entry from its own thread.
    initializing->enterHook = [this] { machine_.setState(StateInitialized); };

    machine_.setState(StateInitializing);

    EXPECT_EQ(machine_.currentState(), StateInitialized);
    // The inner transition 1 to 2 runs through to its signal before the outer one emits "signal 0
    // 1". The last signal therefore names state 1 although the machine is already in 2, so a
    // listener cannot take the latest signal as the current state.
    EXPECT_THAT(journal_.get(), ElementsAre("exit 0 to 1", "enter 1 from 0", "exit 1 to 2", "enter 2 from 1",
                                            "signal 1 2", "signal 0 1"));
    EXPECT_THAT(lines(), ElementsAre(vrt("[abc12] client state: StateNotInitialized -> StateInitializing"),
                                     vrt("[abc12] client state: StateInitializing -> StateInitialized")));
}

TEST_F(ZMStateMachineTest, ASlotMayStartANestedTransition) {
    addState(StateInitializing);
    addState(StateInitialized);
    machine_.stateChanged().connect([this](int32_t, int32_t to) {
        // The check on the target ends the recursion: the nested signal carries 2, so it starts
        // nothing further.
        if (to == StateInitializing) machine_.setState(StateInitialized);
    });
    // Connected after the slot that nests, so the recorder hears "signal 1 2" before "signal -1
    // 1". Connecting it first would change the expected order.
    recordSignal();

    machine_.setState(StateInitializing);

    EXPECT_EQ(machine_.currentState(), StateInitialized);
    EXPECT_THAT(journal_.get(),
                ElementsAre("enter 1 from -1", "exit 1 to 2", "enter 2 from 1", "signal 1 2", "signal -1 1"));
}

TEST_F(ZMStateMachineTest, AnExceptionFromAStateReachesTheCallerWithTheMachineUnlocked) {
    auto initialized = addState(StateInitialized);
    addState(StateShutdown);
    initialized->enterHook = [] { throw std::runtime_error("enter failed"); };

    EXPECT_THROW(machine_.setState(StateInitialized), std::runtime_error);

    // Uses another thread because a lock left held by this one might not block this one, given
    // that nested calls are allowed.
    auto other = std::async(std::launch::async, [this] { machine_.setState(StateShutdown); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Rethrows here anything the other thread's setState threw.
    other.get();
    EXPECT_EQ(machine_.currentState(), StateShutdown);
}

TEST_F(ZMStateMachineTest, AnEmptyIdBecomesARandomFiveCharacterText) {
    Machine first("channel", "");
    Machine second("channel", "");

    EXPECT_THAT(first.id(), ::testing::MatchesRegex("[0-9a-zA-Z]{5}"));
    EXPECT_THAT(second.id(), ::testing::MatchesRegex("[0-9a-zA-Z]{5}"));
    // The pattern allows 62^5 = 916,132,832 texts, so two random ids are very unlikely to match.
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.name(), "channel");
}

// Transitions from many threads stay whole: every signal starts where the one
// before it ended, and the state seen under the lock is the current one. No
// logger is installed, so the many transition lines are not written.
TEST(ZMStateMachineConcurrencyTest, ConcurrentTransitionsAreSerialised) {
    Journal journal;
    Machine machine("client", "abc12");
    // Every id needs an object, since the threads dereference the current state without a null
    // check.
    for (int32_t id = 0; id < kStateCount; ++id)
        machine.addState(static_cast<uint32_t>(id), std::make_shared<TestState>(id, journal));
    std::vector<std::pair<int32_t, int32_t>> signals;  // written under the machine's lock
    machine.stateChanged().connect([&](int32_t from, int32_t to) { signals.emplace_back(from, to); });

    std::vector<std::thread> threads;
    std::atomic<bool> mismatch{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Threads start 7 ids apart to mix their requests, and the modulo keeps each id
                // valid. A request may hit the state already current, which is ignored without a
                // signal, so the 2000 calls can give fewer than 2000 signals.
                machine.setState((t * 7 + i) % kStateCount);
                // Held until the end of the iteration, so no other thread can change the state
                // between the two reads compared below.
                auto current = machine.lockCurrentState();
                if (current->id() != machine.currentState()) mismatch = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_FALSE(mismatch);
    ASSERT_FALSE(signals.empty());
    EXPECT_EQ(signals.front().first, StateNoState);
    // This chain holds because no state or slot here starts a nested transition, which would
    // signal before its outer one. ASSERT stops at the first break.
    for (std::size_t i = 1; i < signals.size(); ++i) ASSERT_EQ(signals[i].first, signals[i - 1].second) << i;
    EXPECT_EQ(signals.back().second, machine.currentState());
}

TEST(StateNamesTest, NamesEveryIdOfTheTable) {
    // Ids are written as plain numbers, so renumbering a state fails here. Both neighbours of the
    // named range, -2 and 21, must give the fallback name, while -1 has a name of its own.
    const std::vector<std::pair<int32_t, std::string>> names = {
        {-2, "unknownState"},
        {-1, "StateNoState"},
        {0, "StateNotInitialized"},
        {1, "StateInitializing"},
        {2, "StateInitialized"},
        {3, "StateProcessing"},
        {4, "StateStopped"},
        {5, "StateMessagesInitialized"},
        {6, "StateMembersInitialized"},
        {7, "StateUserChannelsInitializing"},
        {8, "StateChannelsInitialized"},
        {9, "StateTypingOutgoingAllow"},
        {10, "StateTypingOutgoingDeny"},
        {11, "StateMessagesSkip"},
        {12, "StateMembersSkip"},
        {13, "StateConsumptionStateReady"},
        {14, "StateConsumptionStateQueue"},
        {15, "StateShutdown"},
        {16, "StateChannelNotInitialized"},
        {17, "StateChannelInitializing"},
        {18, "StateChannelDocument"},
        {19, "StateChannelCollectionsInitializing"},
        {20, "StateChannelCollections"},
        {21, "unknownState"},
        {2147483647, "unknownState"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(stateName(id), name) << id;
}

}  // namespace
}  // namespace qrx
