/*
 * Drives the thread pool through its whole life: posting, strands, timers, stopping, and
 * destruction with or without a stop. Tests hand functions to the workers and wait on latches
 * before reading what those functions wrote. What the pool does internally is read back from its
 * log lines, filtered by component. Timers and strands are held through weak pointers, which lets
 * a test see whether the pool has released them. Locals captured by reference must outlive the
 * functions that use them, hence the explicit stops.
 */
#include "foundation/ThreadedExecutor.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "foundation/Timer.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"

namespace qrx::executors {
namespace {

using qrx::testing::Latch;
using qrx::testing::LogCapture;
using qrx::testing::ScopedLogger;

// Stands between the instance number and the message of a line; searching for it also filters out
// the lines of other components.
constexpr char kComponent[] = " | Zelkor ThreadedExecutor.Impl | ";

// The texts the executor wrote, without the instance and component prefix.
std::vector<std::string> executorTexts(LogCapture& capture) {
    // Synced first, so that the texts read below are up to date.
    capture.sync();
    std::vector<std::string> out;
    for (const auto& text : capture.texts()) {
        const auto at = text.find(kComponent);
        // sizeof counts the terminating zero, so one is taken off to land on the first character
        // of the message.
        if (at != std::string::npos) out.push_back(text.substr(at + sizeof(kComponent) - 1));
    }
    return out;
}

// Compares whole messages, so a text that merely contains the wanted one does not match.
bool hasText(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Thread names on Linux hold at most 15 characters and a terminating zero, which is what the
// 16-byte buffer fits.
std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(ThreadedExecutor, PostNeverRunsTheFunctionInsideTheCall) {
    // One worker makes the order certain: a function cannot start before the one ahead of it has
    // returned.
    ThreadedExecutor executor(1, "");
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> ranOnCaller{false};
    // Starts as true, so the check below fails unless the nested function ran and cleared it.
    std::atomic<bool> nestedRanInside{true};
    // Counted by the first function and by the nested one. The function that posts the nested one
    // needs no count, because the nested one can only follow it.
    Latch done(2);

    EXPECT_TRUE(executor.post([&] {
        ranOnCaller = std::this_thread::get_id() == caller;
        done.countDown();
    }));
    // From the only worker: the nested function can run only after this one returns.
    std::atomic<bool> returned{false};
    executor.post([&] {
        executor.post([&] {
            // Would become true if post had called the function directly, because returned is set
            // only after the inner post comes back.
            nestedRanInside = !returned;
            done.countDown();
        });
        returned = true;
    });
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(ranOnCaller);
    EXPECT_FALSE(nestedRanInside);
    executor.stop();
}

// Has no std::exception base, so a handler for std::exception does not take it.
struct BoostOnlyError : virtual boost::exception {};

TEST(ThreadedExecutor, AThrowingFunctionIsLoggedAndTheWorkerGoesOn) {
    LogCapture capture;
    ScopedLogger logger(4);
    std::string boostDiagnostics;
    std::string unknownDiagnostics;
    // The expected diagnostics are produced here by throwing the same types, not spelled out. The
    // call describes the exception being handled, so it has to sit inside the catch block.
    try {
        throw BoostOnlyError();
    } catch (...) {
        boostDiagnostics = boost::current_exception_diagnostic_information();
    }
    try {
        throw 42;
    } catch (...) {
        unknownDiagnostics = boost::current_exception_diagnostic_information();
    }
    struct Case {
        std::function<void()> thrower;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("boom"); }, "Std Exception: boom"},
        {[] { throw std::logic_error("wrong"); }, "Std Exception: wrong"},
        {[] { throw BoostOnlyError(); },
         "Unknown boost exception, diagnostic information follows:\n" + boostDiagnostics},
        {[] { throw 42; }, "Unknown exception, diagnostic information follows:\n" + unknownDiagnostics},
    };

    ThreadedExecutor executor(1, "");
    std::set<std::thread::id> workers;
    for (const auto& c : cases) {
        executor.post(c.thrower);
        Latch ran(1);
        // With a single worker this runs only after the thrower has been dealt with, so its log
        // line is there once the latch opens.
        executor.post([&] {
            workers.insert(std::this_thread::get_id());
            ran.countDown();
        });
        ASSERT_TRUE(ran.wait());
        EXPECT_TRUE(hasText(executorTexts(capture), c.text)) << c.text;
    }
    // One thread id over all the cases shows that the throwing functions did not cost the pool its
    // worker.
    EXPECT_EQ(workers.size(), 1u);
    executor.stop();
}

TEST(ThreadedExecutor, FunctionsOfOneStrandNeverOverlap) {
    constexpr int kFunctions = 4000;
    // With sixteen workers the inner functions could run side by side if the strand did not hold
    // them apart.
    ThreadedExecutor executor(16, "");
    std::shared_ptr<Strand> strand = executor.createStrand().lock();
    ASSERT_TRUE(strand);
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    int unguarded = 0;  // only the strand keeps this from racing
    Latch done(kFunctions);
    for (int i = 0; i < kFunctions; ++i) {
        executor.post([&] {
            boost::asio::post(*strand, [&] {
                // exchange gives the previous value: true means another function was still between
                // this line and the reset of the flag.
                if (inside.exchange(true)) ++overlaps;
                ++unguarded;
                // Yielding while the flag is set gives an overlapping function the chance to show
                // itself.
                std::this_thread::yield();
                inside = false;
                done.countDown();
            });
        });
    }
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(overlaps.load(), 0);
    boost::asio::post(*strand, [&] { EXPECT_EQ(unguarded, kFunctions); });
    executor.stop();
}

TEST(ThreadedExecutor, StopDropsPendingTimersWithoutRunningThem) {
    LogCapture capture;
    ScopedLogger logger(1);
    std::atomic<int> handlerRuns{0};
    auto executor = std::make_unique<ThreadedExecutor>(2, "");
    std::weak_ptr<Timer> first = executor->createTimer();
    std::weak_ptr<Timer> second = executor->createTimer();
    for (const auto& weak : {first, second}) {
        // The strong pointer lives for one pass of the loop only. Kept longer, it would hold the
        // timer alive and the locks after the stop would succeed.
        auto timer = weak.lock();
        ASSERT_TRUE(timer);
        // An hour is far beyond the length of the test, so the wait cannot end by expiring.
        timer->expiresFromNow(std::chrono::hours(1));
        timer->asyncWait([&](const boost::system::error_code&) { ++handlerRuns; });
    }

    executor->stop();
    EXPECT_FALSE(first.lock());
    EXPECT_FALSE(second.lock());
    auto texts = executorTexts(capture);
    EXPECT_TRUE(hasText(texts, "Killing pending timers: 2"));
    EXPECT_TRUE(hasText(texts, "Joining worker threads: 2"));

    // The second stop finds nothing left.
    capture.clear();
    executor->stop();
    texts = executorTexts(capture);
    // The exact list shows that a repeated stop goes through its steps again, with every count at
    // zero.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Stopping io_context", "Killing pending timers: 0", "Joining worker threads: 0",
                                        "Stopped executor pool", "Killing pending strands: 0", "Executor stopped"}));
    // The pool is destroyed before the count is read, so a handler run by the destructor would be
    // caught too.
    executor.reset();
    EXPECT_EQ(handlerRuns.load(), 0);
}

// What a dropped wait's handler holds goes with the stop, not with the pool:
// whoever that handler would have told learns that the wait is over.
TEST(ThreadedExecutor, StopLetsTheHandlersOfTheDroppedWaitsGo) {
    std::atomic<int> handlerRuns{0};
    auto executor = std::make_unique<ThreadedExecutor>(2, "");
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    {
        // Leaving this block drops the test's own hold on the timer.
        auto timer = executor->createTimer().lock();
        ASSERT_TRUE(timer);
        timer->expiresFromNow(std::chrono::hours(1));
        // The handler takes its own copy of held, so once the test's copy is reset, the int lives
        // only as long as the handler does.
        timer->asyncWait([held, &handlerRuns](const boost::system::error_code&) { ++handlerRuns; });
    }
    held.reset();
    EXPECT_FALSE(watch.expired());
    executor->stop();
    EXPECT_TRUE(watch.expired());
    executor.reset();
    EXPECT_EQ(handlerRuns.load(), 0);
}

TEST(ThreadedExecutor, RemovedTimersAndStrandsNoLongerLock) {
    ThreadedExecutor executor(1, "");
    std::weak_ptr<Timer> timer = executor.createTimer();
    std::weak_ptr<Timer> kept = executor.createTimer();
    std::weak_ptr<Strand> strand = executor.createStrand();
    ASSERT_TRUE(timer.lock());
    ASSERT_TRUE(strand.lock());

    executor.removeTimer(timer);
    executor.removeStrand(strand);
    EXPECT_FALSE(timer.lock());
    EXPECT_FALSE(strand.lock());
    // Removing one timer must leave the others alone.
    EXPECT_TRUE(kept.lock());

    // Forgetting what is already gone (or was never handed out) does nothing.
    executor.removeTimer(timer);
    executor.removeTimer(std::weak_ptr<Timer>());
    executor.removeStrand(strand);
    EXPECT_TRUE(kept.lock());
    executor.stop();
}

TEST(ThreadedExecutor, LifecycleIsLogged) {
    LogCapture capture;
    ScopedLogger logger(0);
    {
        ThreadedExecutor executor(2, "x");
        // The test does not keep the strand, yet the pool still has it at the stop, hence the
        // expected "Killing pending strands: 1".
        executor.createStrand();
        Latch started(2);
        // Each function blocks until both have arrived, so two workers must be up and running
        // before the stop.
        for (int i = 0; i < 2; ++i) executor.post([&] { started.arriveAndWait(); });
        ASSERT_TRUE(started.wait());
        executor.stop();
    }
    // Read after the block, so that the destructor's line is included.
    const auto texts = executorTexts(capture);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Created");
    EXPECT_EQ(texts.back(), "Destroyed");
    const std::vector<std::string> inOrder = {"Creating 2 threads in the executor pool",
                                              "Stopping io_context",
                                              "Killing pending timers: 0",
                                              "Joining worker threads: 2",
                                              "Stopped executor pool",
                                              "Killing pending strands: 1",
                                              "Executor stopped"};
    auto at = texts.begin();
    for (const auto& expected : inOrder) {
        // The search goes on from the last match: the messages must come in this order, but others
        // may stand between them.
        at = std::find(at, texts.end(), expected);
        ASSERT_NE(at, texts.end()) << expected;
    }
    const auto count = [&](const std::string& prefix) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("Starting TE_"), 2);
    EXPECT_EQ(count("Exiting TE_"), 2);
}

TEST(ThreadedExecutor, WorkersAreNamedAfterIndexAddressAndName) {
    for (const std::string name : {"", "pool"}) {
        constexpr int kThreads = 16;
        ThreadedExecutor executor(kThreads, name);
        std::ostringstream address;
        address << static_cast<const void*>(&executor);
        std::set<std::string> expected;
        for (int i = 0; i < kThreads; ++i) {
            // The index comes first, so the names stay distinct after the cut: "TE_3@" leaves ten
            // characters for address and name, "TE_12@" leaves nine.
            expected.insert(("TE_" + std::to_string(i) + "@" + address.str() + name).substr(0, 15));
        }

        // Each function holds its worker until all have arrived, so every worker runs one.
        std::mutex mutex;
        std::set<std::string> seen;
        Latch arrived(kThreads);
        Latch done(kThreads);
        for (int i = 0; i < kThreads; ++i) {
            executor.post([&] {
                {
                    // The lock ends before the wait below; a worker waiting with it held would
                    // keep the others from arriving.
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.insert(currentThreadName());
                }
                arrived.arriveAndWait();
                done.countDown();
            });
        }
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(seen, expected);
        // Stops while the latches and the mutex still exist: they are declared after the executor
        // and so are destroyed before it.
        executor.stop();
    }
}

TEST(ThreadedExecutor, APoolWithoutThreadsNeverRunsItsFunctions) {
    LogCapture capture;
    ScopedLogger logger(1);
    auto executor = std::make_unique<ThreadedExecutor>(0, "");
    auto token = std::make_shared<int>(0);
    bool ran = false;
    // The function holds a copy of token, so the use count tells whether the pool still keeps it:
    // 2 while it is queued, 1 after it is destroyed.
    EXPECT_TRUE(executor->post([&ran, token] { ran = true; }));
    executor->stop();
    const auto texts = executorTexts(capture);
    EXPECT_TRUE(hasText(texts, "Creating 0 threads in the executor pool"));
    EXPECT_TRUE(hasText(texts, "Joining worker threads: 0"));
    // A function still queued is destroyed with the pool, never run.
    EXPECT_EQ(token.use_count(), 2);
    executor.reset();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(ran);
}

// Nothing would ever run after stop: posting is refused and no timer or strand
// is handed out, so callers see at once that the work is theirs to handle.
TEST(ThreadedExecutor, AStoppedPoolRefusesWorkTimersAndStrands) {
    // Tried with and without workers, so the refusal is seen to come from the stop and not from a
    // lack of threads.
    for (const int32_t threads : {0, 2}) {
        SCOPED_TRACE(threads);
        ThreadedExecutor executor(threads, "");
        executor.stop();
        auto token = std::make_shared<int>(0);
        EXPECT_FALSE(executor.post([token] {}));
        // Not even kept: the function is gone with the call.
        EXPECT_EQ(token.use_count(), 1);
        EXPECT_FALSE(executor.createTimer().lock());
        EXPECT_FALSE(executor.createStrand().lock());
        // A repeated stop must not open the pool again.
        executor.stop();
        EXPECT_FALSE(executor.post([] {}));
    }
}

TEST(ThreadedExecutor, DestroyingARunningPoolLogsAndStillJoinsItsWorkers) {
    LogCapture capture;
    ScopedLogger logger(4);
    std::atomic<int> runs{0};
    {
        // Leaves the block without a stop, so the destructor has to report the omission, with the
        // thread count at the end, and join the workers.
        ThreadedExecutor executor(3, "");
        Latch ran(1);
        executor.post([&] {
            ++runs;
            ran.countDown();
        });
        ASSERT_TRUE(ran.wait());
    }
    EXPECT_TRUE(hasText(executorTexts(capture), "Must be stopped, but not stopped yet! 3"));
    EXPECT_EQ(runs.load(), 1);
}

// The last owner may let go inside a posted function; that worker cannot join
// itself, so it is detached and the pool's state lives until it has finished.
TEST(ThreadedExecutor, LastReferenceDroppedOnItsOwnWorkerEndsCleanly) {
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped on the worker" : "dropped unstopped");
        auto executor = std::make_shared<ThreadedExecutor>(2, "");
        const std::weak_ptr<ThreadedExecutor> weak = executor;
        // Holds the function back until the test has dropped its pointer, so that the worker's
        // copy is certainly the last one.
        Latch ownerLetGo(1);
        Latch released(1);
        // The captured owner is the second strong reference; mutable lets the function reset it.
        executor->post([&ownerLetGo, &released, stopFirst, owner = executor]() mutable {
            ASSERT_TRUE(ownerLetGo.wait());
            if (stopFirst) owner->stop();
            owner.reset();
            // Counted only after the reset, so the weak pointer is checked when no owner is left.
            released.countDown();
        });
        executor.reset();
        ownerLetGo.countDown();
        ASSERT_TRUE(released.wait());
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace qrx::executors
