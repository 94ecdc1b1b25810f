/*
 * Exercises promises, futures and the steps attached to them with then and handoff, on a thread
 * pool, on the inline Sync executor and on a ManualExecutor whose queue the test drains itself.
 * The usual path is to make a promise on an executor, attach steps to its future, complete or
 * destroy the promise, and look at the outcome of the last step. An error passes over then
 * handlers, whereas a handoff handler receives value or error as an expected. Whether steps are
 * attached, executors released and promises set in this or that order is often the very thing
 * under test.
 */
#include "foundation/future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "tests/support/Latch.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ResultWaiter.h"

namespace qrx {
namespace {

using qrx::testing::Latch;
using qrx::testing::ManualExecutor;
using qrx::testing::ResultWaiter;

// An error type of its own, so that a test can tell it reached the end unchanged.
struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FutureTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A test may have stopped and released the pool itself, which leaves this pointer null.
        if (pool_) pool_->stop();
    }

    // Promises do not keep their executor alive: once this pointer is reset, the pool counts as
    // gone for steps still waiting on it.
    std::shared_ptr<executors::ThreadedExecutor> pool_ = std::make_shared<executors::ThreadedExecutor>(4, "");
};

// Gives the message of the error that get() raises if it is an Error or derived from it, and
// otherwise one of two marker texts. Because derived types match too, asking for
// std::runtime_error would also accept a StepError; name the narrowest type when the type matters.
template <typename Error, typename Future>
std::string errorText(const Future& future) {
    try {
        future.get();
    } catch (const Error& error) {
        return error.what();
    } catch (...) {
        return "<other error type>";
    }
    return "<no error>";
}

TEST_F(FutureTest, AHandlerRunsOnAWorkerNeverInsideThen) {
    promise<int> producer(pool_);
    producer.setValue(5);
    // A plain variable is enough because the test reads it after get(), which waits for the
    // worker's handler to finish.
    std::thread::id ranOn;
    // The value is already there when then() is called, which is the case where running the
    // handler on the spot would be tempting. It still has to go to the pool.
    auto next = producer.getFuture().then([&](int value) {
        ranOn = std::this_thread::get_id();
        return value + 1;
    });
    EXPECT_EQ(next.get(), 6);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(FutureTest, OnSyncAHandlerRunsInsideThen) {
    bool ran = false;
    auto next = resolvedFuture(5).then([&](int value) {
        ran = true;
        return value * 2;
    });
    // Checked before get(), so the handler must have run by the time then() returned.
    EXPECT_TRUE(ran);
    EXPECT_EQ(next.get(), 10);

    // And inside set, on the thread that completes the promise.
    promise<std::string> producer(executors::Sync::instance());
    std::thread::id ranOn;
    auto text = producer.getFuture().then([&](const std::string& value) {
        ranOn = std::this_thread::get_id();
        return value + "!";
    });
    // The immediate join() means the handler has finished before text and ranOn are read.
    std::thread([&] { producer.setValue("hi"); }).join();
    EXPECT_EQ(text.get(), "hi!");
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(FutureTest, AnErrorSkipsEveryLaterHandler) {
    // The same chain runs once with steps posted to the pool and once with steps run inline, since
    // skipping has to work on both paths.
    for (const std::weak_ptr<AbstractExecutor>& executor :
         {std::weak_ptr<AbstractExecutor>(pool_), executors::Sync::instance()}) {
        promise<int> producer(executor);
        // Atomic because on the pool a handler that ran by mistake would do so on a worker thread.
        std::atomic<int> handlerRuns{0};
        auto last = producer.getFuture()
                        .then([&](int v) {
                            ++handlerRuns;
                            return v;
                        })
                        .then([&](int) { ++handlerRuns; })
                        .then([&] {
                            ++handlerRuns;
                            return std::string("never");
                        });
        producer.setException(std::make_exception_ptr(StepError("first")));
        // The error crosses steps of type int, void and std::string and must arrive with its own
        // type and text.
        EXPECT_EQ(errorText<StepError>(last), "first");
        EXPECT_EQ(handlerRuns.load(), 0);
    }
}

TEST_F(FutureTest, AHandlersExceptionBecomesItsStepsError) {
    promise<int> producer(pool_);
    std::atomic<bool> laterRan{false};
    // The explicit return type is needed: a lambda that only throws would be deduced as void, and
    // the next handler takes an int.
    auto failing = producer.getFuture().then([](int) -> int { throw std::runtime_error("bad step"); });
    auto later = failing.then([&](int v) {
        laterRan = true;
        return v;
    });
    producer.setValue(1);
    try {
        later.get();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        // typeid on the reference gives the dynamic type, so this checks that the exception was
        // not reduced to a base class or wrapped on its way through the second step.
        EXPECT_EQ(typeid(error), typeid(std::runtime_error));
        EXPECT_STREQ(error.what(), "bad step");
    }
    EXPECT_FALSE(laterRan);
}

TEST_F(FutureTest, AGoneExecutorGivesAShutDownError) {
    promise<int> producer(pool_);
    bool ran = false;
    auto next = producer.getFuture().then([&](int v) {
        ran = true;
        return v;
    });
    // The step was attached while the pool was alive. Its loss is noticed when setValue() has to
    // hand the handler over, and it shows as an error of the step, not as an exception from
    // setValue().
    pool_->stop();
    pool_.reset();
    producer.setValue(1);
    EXPECT_EQ(errorText<std::runtime_error>(next), "Async executor is shut down!");
    EXPECT_FALSE(ran);
}

TEST_F(FutureTest, WithTheFallbackFlagAGoneExecutorRunsOnSync) {
    auto gone = std::make_shared<executors::ThreadedExecutor>(1, "");
    // The second argument turns the fallback on. Without it, the same sequence gives the shut down
    // error of the test above.
    promise<int> producer(gone, true);
    auto next = producer.getFuture().then([](int v) { return v + 1; });
    gone->stop();
    gone.reset();
    // With the pool gone the handler runs anyway, and 1 + 1 gives the 2 checked below.
    producer.setValue(1);
    EXPECT_EQ(next.get(), 2);
}

TEST_F(FutureTest, AHandlerReturningAFutureCompletesWithItsOutcome) {
    auto unwrapped = resolvedFuture(1).then([](int v) { return resolvedFuture(v + 1); });
    // The returned future is unwrapped, so the step is a future of int and not a future of a
    // future. It stays cancellable because resolvedFuture() gave a cancellable one.
    static_assert(std::is_same_v<decltype(unwrapped), cancellable_future<int>>);
    EXPECT_EQ(unwrapped.get(), 2);
    promise<int> producer(pool_);
    promise<std::string> inner(pool_);
    std::atomic<bool> innerStarted{false};
    future<std::string> outer = producer.getFuture().then([&](int) {
        // The flag goes up before the inner future is even fetched, so the completer may set the
        // inner value before or after the outer step is linked to it. Both orders must deliver.
        innerStarted = true;
        return inner.getFuture();
    });
    auto after = outer.then([](const std::string& text) { return text.size(); });
    producer.setValue(1);
    std::thread completer([&] {
        while (!innerStarted) std::this_thread::yield();
        inner.setValue("inner value");
    });
    EXPECT_EQ(outer.get(), "inner value");
    // "inner value" has 11 characters.
    EXPECT_EQ(after.get(), 11u);
    completer.join();

    // An error of the returned future becomes the outer one's.
    auto failed = resolvedFuture(1).then([](int) { return rejectedFuture<int>(StepError("inner failed")); });
    EXPECT_EQ(errorText<StepError>(failed), "inner failed");

    // So does a raising handler that was to return a future.
    auto raised = resolvedFuture(1).then([](int) -> future<int> { throw StepError("raised"); });
    EXPECT_EQ(errorText<StepError>(raised), "raised");
}

TEST_F(FutureTest, ASecondSetRaisesAndKeepsTheFirstValue) {
    promise<int> producer(pool_);
    producer.setValue(1);
    try {
        producer.setValue(2);
        ADD_FAILURE() << "no error";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::promise_already_satisfied);
    }
    // An exception is refused like a second value: what counts is that the promise is already
    // complete, not how it was completed.
    EXPECT_THROW(producer.setException(std::make_exception_ptr(StepError("late"))), std::future_error);
    EXPECT_EQ(producer.getFuture().get(), 1);
}

TEST_F(FutureTest, OfTwoRacingSetsExactlyOneSucceeds) {
    // One round rarely makes the two threads collide, so the race is repeated on a new promise
    // each time.
    for (int round = 0; round < 200; ++round) {
        promise<int> producer(pool_);
        std::atomic<int> refused{0};
        auto setter = [&](int value) {
            try {
                producer.setValue(value);
            } catch (const std::future_error&) {
                ++refused;
            }
        };
        std::thread a(setter, 1);
        std::thread b(setter, 2);
        a.join();
        b.join();
        // A count of 0 would mean that both sets were accepted, a count of 2 that both were
        // refused.
        EXPECT_EQ(refused.load(), 1);
        const int value = producer.getFuture().get();
        EXPECT_TRUE(value == 1 || value == 2);
    }
}

TEST_F(FutureTest, TheCancelFunctionSurvivesThen) {
    int cancels = 0;
    promise<int> producer(pool_);
    // Pairs the plain future with a cancel function. Each then() below has to pass that function
    // on to the future it returns.
    cancellable_future<int> first(producer.getFuture(), [&] { ++cancels; });
    cancellable_future<std::string> last =
        first.then([](int v) { return v + 1; }).then([](int v) { return std::to_string(v); });
    // Called on the last future, this reaches the function given to the first one. It does not
    // complete or break the chain: the value set afterwards still arrives as 1 + 1, the text "2".
    last.cancel();
    EXPECT_EQ(cancels, 1);
    producer.setValue(1);
    EXPECT_EQ(last.get(), "2");

    // The resolved and rejected futures carry one that does nothing.
    EXPECT_TRUE(resolvedFuture(1).cancelFunction());
    // The handler is skipped because of the error, yet the step it belongs to must still have a
    // callable cancel function.
    EXPECT_NO_THROW(rejectedFuture<int>(std::logic_error("x")).then([](int v) { return v; }).cancel());
}

TEST_F(FutureTest, GetOnACompletedFutureNeedsNoWorker) {
    // With zero threads, work posted here would never run and get() would hang if it depended on
    // the executor. The test passes only if the stored result is returned directly.
    auto idle = std::make_shared<executors::ThreadedExecutor>(0, "");
    promise<int> producer(idle);
    producer.setValue(7);
    EXPECT_EQ(producer.getFuture().get(), 7);
    EXPECT_EQ(resolvedFuture(std::string("ready")).get(), "ready");
    EXPECT_EQ(errorText<std::logic_error>(rejectedFuture<int>(std::logic_error("rejected"))), "rejected");
    idle->stop();
}

TEST_F(FutureTest, OnlyTheLastStepAttachedBeforeTheResultRuns) {
    promise<int> producer(executors::Sync::instance());
    auto start = producer.getFuture();
    int firstRuns = 0;
    int secondRuns = 0;
    start.then([&](int) { ++firstRuns; });
    // A pending future has room for one waiting step. This call displaces the step attached above,
    // whose handler is then dropped without running, so do not hang two independent steps on one
    // pending future.
    auto second = start.then([&](int) { ++secondRuns; });
    producer.setValue(1);
    second.get();
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
    // A step attached after the result still gets it.
    EXPECT_EQ(start.then([](int v) { return v + 1; }).get(), 2);
}

TEST_F(FutureTest, VoidStepsChain) {
    promise<void> producer(pool_);
    std::atomic<int> runs{0};
    auto last = producer.getFuture()
                    .then([&] {
                        ++runs;
                        return 3;
                    })
                    .then([&](int v) { runs += v; });
    static_assert(std::is_same_v<decltype(last), future<void>>);
    producer.setValue();
    last.get();
    // The first step adds 1 and returns 3, which the second adds: 1 + 3 = 4.
    EXPECT_EQ(runs.load(), 4);
}

TEST_F(FutureTest, ADestroyedUnsatisfiedPromiseWakesItsWaiters) {
    // Held by pointer so that the promise can be destroyed at a chosen moment while its future
    // lives on.
    auto producer = std::make_unique<promise<int>>(pool_);
    std::atomic<bool> handlerRan{false};
    auto next = producer->getFuture().then([&](int v) {
        handlerRan = true;
        return v;
    });
    // The waiter counts down just before it calls get(), so the promise is normally destroyed
    // while the thread is blocked. If the destruction comes first, get() must report the same
    // error.
    Latch waiting(1);
    // Written by the waiter thread and read here only after join(), so it needs no lock.
    std::error_code code;
    std::thread waiter([&] {
        waiting.countDown();
        try {
            next.get();
        } catch (const std::future_error& error) {
            code = error.code();
        }
    });
    ASSERT_TRUE(waiting.wait());
    producer.reset();
    waiter.join();
    EXPECT_EQ(code, std::future_errc::broken_promise);
    EXPECT_FALSE(handlerRan);

    // A moved-from promise breaks nothing; the one it moved into still delivers.
    promise<int> source(pool_);
    auto future = source.getFuture();
    // The first move takes over the link to the future. The discarded promise is then built from
    // an already emptied source, so its destruction must not mark the future as broken.
    promise<int> target(std::move(source));
    { promise<int> discard(std::move(source)); }
    target.setValue(9);
    EXPECT_EQ(future.get(), 9);
}

TEST_F(FutureTest, ManyChainsCompletedFromManyThreadsLoseNothing) {
    constexpr int kChains = 4000;
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<promise<int>>> producers;
    std::vector<future<int>> starts;
    for (int i = 0; i < kChains; ++i) {
        producers.push_back(std::make_unique<promise<int>>(pool_));
        starts.push_back(producers.back()->getFuture());
    }
    // Chains are attached by some threads while others complete them.
    std::vector<future<long long>> ends(kChains);
    std::vector<std::thread> threads;
    // Each t starts two threads over the same indexes t, t + 8, t + 16 and so on, one completing
    // the promises and one attaching the steps. Either may reach a given chain first, so a result
    // can arrive before, during or after the attachment.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < kChains; i += kThreads) {
                if (i % 3 == 0) {
                    producers[i]->setException(std::make_exception_ptr(StepError(std::to_string(i))));
                } else {
                    producers[i]->setValue(i);
                }
            }
        });
        threads.emplace_back([&, t] {
            for (int i = t; i < kChains; i += kThreads) {
                ends[i] = starts[i]
                              .then([](int v) { return static_cast<long long>(v) * 2; })
                              .then([i](long long v) {
                                  // Chains with these indexes were given an error, so this handler
                                  // should be skipped for them. Were it to run, the -1 would
                                  // surface below as a missing error.
                                  if (i % 3 == 0) return resolvedFuture(-1LL);
                                  return resolvedFuture(v + 1);
                              })
                              .then([](long long v) { return v; });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kChains; ++i) {
        if (i % 3 == 0) {
            EXPECT_EQ(errorText<StepError>(ends[i]), std::to_string(i));
        } else {
            // For i = 4 the first step gives 8 and the second 9, which is 2 * 4 + 1.
            EXPECT_EQ(ends[i].get(), 2LL * i + 1);
        }
    }
}

// What a handoff handler saw: the value, or the text of the error.
std::string describe(const expected<int>& outcome) {
    // The value is read only after hasValue(), since value() would raise the stored error outside
    // the try block.
    if (outcome.hasValue()) return "value " + std::to_string(outcome.value());
    try {
        outcome.rethrowIfError();
    } catch (const std::exception& error) {
        return std::string("error ") + error.what();
    }
    return "error of another type";
}

TEST(FutureHandoffTest, TheHandlerSeesValueOrErrorOnItsExecutorAndIsReleasedAfterwards) {
    struct Case {
        const char* name;
        bool fails;
        std::string seen;
    };
    for (const Case& c : {Case{"value", false, "value 4"}, Case{"error", true, "error lost"}}) {
        SCOPED_TRACE(c.name);
        auto executor = std::make_shared<ManualExecutor>();
        // The promise completes on Sync while the handoff names another executor, so the checks
        // can tell which of the two runs the handler.
        promise<int> producer(executors::Sync::instance());
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        std::string seen;
        auto next = producer.getFuture().handoff(executor, [&seen, held](const expected<int>& outcome) {
            seen = describe(outcome);
            return seen.size();
        });
        static_assert(std::is_same_v<decltype(next), future<std::size_t>>);
        // From here on the handler's captured copy is the only owner, so watch expires exactly
        // when the handler is destroyed.
        held.reset();
        ResultWaiter<std::size_t> waiter(next);
        if (c.fails) {
            producer.setException(std::make_exception_ptr(StepError("lost")));
        } else {
            producer.setValue(4);
        }
        // Posted, never run on the completing thread.
        EXPECT_TRUE(seen.empty());
        EXPECT_FALSE(waiter.arrived());
        // One piece of work was queued by completing the promise, and it runs on this thread now.
        EXPECT_EQ(executor->runPending(), 1u);
        EXPECT_EQ(seen, c.seen);
        ASSERT_TRUE(waiter.arrived());
        // The result is the length of the text seen: 7 for "value 4" and 10 for "error lost".
        EXPECT_EQ(waiter.wait(), c.seen.size());
        // The future and its waiter are still in scope, so the handler must be released once it
        // has run and not when the chain is destroyed.
        EXPECT_TRUE(watch.expired());
    }
}

// The ways a handoff's executor can fail to run it.
enum class Unrunnable { Destroyed, Stopped, DroppedWhileQueued, StoppedPoolDestroyed };

class FutureHandoffUnrunnableTest : public ::testing::TestWithParam<Unrunnable> {};

// The owner of a promise whose handoff handler holds the owner: the cycle
// that kept a command alive when its executor could not take the reply.
struct PromiseOwner {
    explicit PromiseOwner(std::weak_ptr<AbstractExecutor> executor) : producer(std::move(executor)) {}
    promise<int> producer;
    future<int> handedOff;
};

TEST_P(FutureHandoffUnrunnableTest, TheWaiterGetsAShutDownErrorAndTheHandlerIsReleasedUnrun) {
    auto manual = std::make_shared<ManualExecutor>();
    auto pool = std::make_shared<executors::ThreadedExecutor>(1, "");
    // This is a second strong reference to the chosen executor, so destroying it takes a reset of
    // both pointers.
    std::shared_ptr<AbstractExecutor> target = manual;
    if (GetParam() == Unrunnable::StoppedPoolDestroyed) target = pool;

    auto owner = std::make_shared<PromiseOwner>(executors::Sync::instance());
    std::weak_ptr<PromiseOwner> watch = owner;
    bool ran = false;
    // Capturing owner closes a cycle: owner holds the promise, the promise's state holds the
    // handler, and the handler holds owner. Only dropping the handler can break it.
    owner->handedOff = owner->producer.getFuture().handoff(target, [owner, &ran](const expected<int>&) {
        ran = true;
        return 1;
    });
    ResultWaiter<int> waiter(owner->handedOff);

    // This switch prepares the executor before the result exists; the one after setValue() acts
    // when the handler may already be queued. Moving a case from one to the other changes which
    // failure is tested.
    switch (GetParam()) {
        case Unrunnable::Destroyed:
            target.reset();
            manual.reset();
            break;
        case Unrunnable::Stopped:
            manual->stop();  // refuses the post
            break;
        case Unrunnable::StoppedPoolDestroyed:
            pool->stop();  // takes the post (or refuses it) and never runs it
            break;
        case Unrunnable::DroppedWhileQueued:
            break;
    }
    owner->producer.setValue(1);
    switch (GetParam()) {
        case Unrunnable::DroppedWhileQueued:
            target.reset();
            manual.reset();  // took the work, then went with it queued
            break;
        case Unrunnable::StoppedPoolDestroyed:
            target.reset();
            pool.reset();
            break;
        default:
            break;
    }

    // Checked without waiting: by now the loss of the executor must already have completed the
    // step with an error.
    ASSERT_TRUE(waiter.arrived());
    ASSERT_TRUE(waiter.error());
    try {
        std::rethrow_exception(waiter.error());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Async executor is shut down!");
    }
    EXPECT_FALSE(ran);
    owner.reset();
    // The test has given up its own reference, so an expired watch proves that the handler, and
    // with it the captured owner, was let go without being run.
    EXPECT_TRUE(watch.expired());
    // The pool is created for every parameter, so it is stopped here unless its own case has
    // already released it.
    if (pool) pool->stop();
}

INSTANTIATE_TEST_SUITE_P(Future, FutureHandoffUnrunnableTest,
                         ::testing::Values(Unrunnable::Destroyed, Unrunnable::Stopped, Unrunnable::DroppedWhileQueued,
                                           Unrunnable::StoppedPoolDestroyed),
                         [](const ::testing::TestParamInfo<Unrunnable>& info) {
                             // GoogleTest appends these texts to the test names, so they must be
                             // unique and made of letters, digits or underscores.
                             switch (info.param) {
                                 case Unrunnable::Destroyed:
                                     return "Destroyed";
                                 case Unrunnable::Stopped:
                                     return "Stopped";
                                 case Unrunnable::DroppedWhileQueued:
                                     return "DroppedWhileQueued";
                                 case Unrunnable::StoppedPoolDestroyed:
                                     return "StoppedPoolDestroyed";
                             }
                             return "";
                         });

TEST(FutureHandoffTest, WithTheFallbackFlagAGoneExecutorRunsTheHandlerOnSync) {
    promise<int> producer(executors::Sync::instance(), true);
    // The temporary shared_ptr is the only owner, so the executor is already gone when this
    // statement ends.
    std::weak_ptr<AbstractExecutor> gone = std::make_shared<ManualExecutor>();
    // The fallback flag was given to the promise, yet it also covers the executor named here.
    auto next = producer.getFuture().handoff(gone, [](const expected<int>& outcome) { return outcome.value() + 1; });
    producer.setValue(1);
    EXPECT_EQ(next.get(), 2);
}

TEST(FutureHandoffTest, TheStepsResultIsWhatTheHandlerMakesOfTheOutcome) {
    auto executor = std::make_shared<ManualExecutor>();
    promise<int> producer(executor);
    promise<std::string> inner(executor);
    auto start = producer.getFuture();
    // A handler may turn an error into a value, raise, or return a future.
    auto recovered = rejectedFuture<int>(StepError("gone")).handoff(
        executor, [](const expected<int>& outcome) { return outcome.hasValue() ? 0 : -1; });
    // This future is already complete, so the handoff queues its handler at once and runPending()
    // below runs it.
    auto raised = resolvedFuture(1).handoff(executor, [](const expected<int>&) -> int { throw StepError("raised"); });
    auto chained = start.handoff(executor, [&inner](const expected<int>&) { return inner.getFuture(); })
                       .then([](const std::string& text) { return text.size(); });
    static_assert(std::is_same_v<decltype(chained), future<std::size_t>>);
    ResultWaiter<std::size_t> chainedWaiter(chained);
    producer.setValue(1);
    executor->runPending();
    EXPECT_EQ(recovered.get(), -1);
    EXPECT_EQ(errorText<StepError>(raised), "raised");
    // The handler has run and returned the inner future, which is still open, so the chain must
    // wait for it.
    EXPECT_FALSE(chainedWaiter.arrived());
    inner.setValue("four");
    executor->runPending();  // the `then` after the handoff runs on its executor
    EXPECT_EQ(chainedWaiter.wait(), 4u);
}

TEST(FutureHandoffTest, WithoutAnExecutorItRunsOnTheCompletingThreadAndKeepsTheCancelFunction) {
    auto executor = std::make_shared<ManualExecutor>();
    promise<int> producer(executor);
    int cancels = 0;
    cancellable_future<int> start(producer.getFuture(), [&] { ++cancels; });
    std::thread::id ranOn;
    std::string seen;
    auto next = start.handoff([&](const expected<int>& outcome) {
        ranOn = std::this_thread::get_id();
        seen = describe(outcome);
    });
    static_assert(std::is_same_v<decltype(next), cancellable_future<void>>);
    std::thread([&] { producer.setException(std::make_exception_ptr(StepError("refused"))); }).join();
    EXPECT_EQ(seen, "error refused");
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // The promise's own executor got no work: a handoff without an executor does not fall back to
    // posting there.
    EXPECT_EQ(executor->runPending(), 0u);
    // The handler received the error as its argument and returned normally, so the new step
    // succeeds and the error ends here.
    EXPECT_NO_THROW(next.get());
    next.cancel();
    EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace qrx
