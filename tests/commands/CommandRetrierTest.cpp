/*
 * Tests the retrier that carries one command from its first transmission to a single result. start
 * sends the request; a reply or a final failure completes the future, while a retryable failure
 * arms a pause on the executor's timer and then sends the same request again, as long as the time
 * budget allows. Cancelling, a lost transport or a timer that cannot run also end it. The fixture
 * supplies a manual executor whose clock moves on demand, a scripted transport and a fixed jitter,
 * so pauses can be checked to the millisecond.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "commands/CommandRetrier.h"
#include "foundation/SyncExecutor.h"
#include "foundation/ThreadedExecutor.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

using std::chrono::milliseconds;
using testing::LogCapture;
using testing::ManualExecutor;
using testing::ResultWaiter;
using testing::ScopedLogger;
using testing::ScriptedTransport;
using Reply = ScriptedTransport::Reply;
using Result = CommandRetrier::Result;

constexpr const char kUrl[] = "https://aim.zelkor.com/v1/Conversations/CH1/Messages";
constexpr const char kBody[] = "{\"body\":\"hi\"}";

class CommandRetrierTest : public ::testing::Test {
protected:
    // Everything that logs is gone before the capture is: the logger writes on its own thread.
    void TearDown() override {
        executor_->stop();
        transport_.reset();
        request_.reset();
        executor_.reset();
        capture_.sync();
    }

    // On the manual executor's clock, with the jitter fixed at jitterOffset_
    // (kept inside the range the retrier asks for) and that range recorded.
    std::shared_ptr<CommandRetrier> makeRetrier(milliseconds timeout = milliseconds(90000),
                                                std::weak_ptr<AbstractExecutor> executor = {}) {
        // An argument left out arrives as an expired pointer and is replaced by the fixture's
        // executor. The clock below stays the fixture's even when another executor is passed, so
        // the budget is still measured in manual time.
        if (executor.expired()) executor = executor_;
        request_ = makeHttpRequest(ZUri(kUrl), ZNHttpMethod::POST, {}, timeout, makeStringPayload(kBody));
        auto jitter = [this](int32_t low, int32_t high) {
            std::lock_guard<std::mutex> lock(jitterMutex_);
            jitterRanges_.emplace_back(low, high);
            // Clamped, because the first attempt asks for the range 0 to 0: with an offset of 150
            // it still gets 0, while a pause with the range -400 to 400 gets 150.
            return std::max(low, std::min(high, jitterOffset_));
        };
        return std::make_shared<CommandRetrier>(executor, transport_, request_, "Test", timeout, executor_->clock(),
                                                jitter);
    }

    // Runs a new command retrier past every pause; its result, if it has one by then.
    optional<Result> runToEnd(milliseconds timeout = milliseconds(90000),
                              std::weak_ptr<AbstractExecutor> executor = {}) {
        auto retrier = makeRetrier(timeout, executor);
        // Attached before start, since a result can be decided inside start itself.
        ResultWaiter<Result> waiter(retrier->getFuture());
        retrier->start();
        executor_->runPending();
        EXPECT_TRUE(executor_->advancePastEveryDeadline());
        // Checked first, so that a command that has not ended shows as an empty optional instead
        // of blocking in wait.
        if (!waiter.arrived()) return {};
        return waiter.wait();
    }

    std::vector<std::pair<int32_t, int32_t>> jitterRanges() {
        std::lock_guard<std::mutex> lock(jitterMutex_);
        return jitterRanges_;
    }

    // Declared first and so destroyed last, after the logger whose output it collects.
    LogCapture capture_;
    // Optional so that a test can drop it and set up another level in its place.
    optional<ScopedLogger> logger_{std::in_place, 0};
    std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
    // Replies are posted to the executor, as from the wire.
    std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>(executor_);
    std::shared_ptr<ZNHttpRequest> request_;
    // Guards jitterRanges_, since the retrier may ask for jitter on whatever thread handles a
    // reply.
    std::mutex jitterMutex_;
    int32_t jitterOffset_ = 0;
    std::vector<std::pair<int32_t, int32_t>> jitterRanges_;
};

TEST_F(CommandRetrierTest, SuccessCompletesAfterOneTransmission) {
    transport_->script(Reply::http(201, "{\"index\":4}", "Created"));
    optional<Result> result = runToEnd();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    // The result's own status is 0 on success here; the HTTP status 201 is found in the response
    // it carries.
    EXPECT_EQ(result->status, 0);
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->statusCode, 201);
    EXPECT_EQ(std::string(result->value->payload->data(), result->value->payload->size()), "{\"index\":4}");
    ASSERT_EQ(transport_->sentCount(), 1u);
    EXPECT_EQ(transport_->sent()[0].body, kBody);
    EXPECT_EQ(executor_->now(), ManualExecutor::kStartTime);  // no pause was taken
    // Only the immediate first attempt was timed.
    EXPECT_EQ(jitterRanges(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    capture_.sync();
    EXPECT_TRUE(capture_.contains("[Test] Sending command " + std::string(kUrl)));
}

TEST_F(CommandRetrierTest, RetryableFailureResendsTheSameRequestFromTheStart) {
    // The failed attempt leaves bytes in the reply buffer; the resend must start empty.
    Reply partial = Reply::failure(6, "connection lost");
    partial.body = "partial";
    transport_->script(partial);
    transport_->script(Reply::http(200, "{\"index\":1}"));
    jitterOffset_ = 150;
    auto retrier = makeRetrier();
    ResultWaiter<Result> waiter(retrier->getFuture());
    retrier->start();
    executor_->runPending();
    ASSERT_EQ(transport_->sentCount(), 1u);
    // The first pause is 2 s with up to a fifth either way, here +150 ms.
    ASSERT_EQ(jitterRanges().size(), 2u);
    // A fifth of 2000 ms is 400 ms, so the retrier asks for an offset from -400 to 400.
    EXPECT_EQ(jitterRanges()[1], std::make_pair(-400, 400));
    // The pause is 2000 + 150 = 2150 ms. Stopping at 2149 and then adding one shows that the
    // resend comes neither early nor late.
    executor_->advance(milliseconds(2149));
    EXPECT_EQ(transport_->sentCount(), 1u);
    executor_->advance(milliseconds(1));
    EXPECT_EQ(transport_->sentCount(), 2u);
    executor_->runPending();
    optional<Result> result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_EQ(std::string(result->value->payload->data(), result->value->payload->size()), "{\"index\":1}");
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 2u);
    // Pointer equality: the resend reuses the request object, so its body stream must have been
    // brought back to the start for kBody to be read whole a second time.
    EXPECT_EQ(sent[0].request, sent[1].request);
    EXPECT_EQ(sent[1].body, kBody);
    EXPECT_EQ(sent[1].replyBufferSize, 0u);
    EXPECT_EQ(executor_->armedWaits(), 0u);
    capture_.sync();
    EXPECT_TRUE(capture_.contains("[Test] handleResponse needRetry: 1"));
    EXPECT_TRUE(capture_.contains("[Test] retryOperation 2150, error system:0"));
}

TEST_F(CommandRetrierTest, OtherFailuresEndTheCommandUnchanged) {
    struct Case {
        int32_t status;
        int32_t code;
    };
    // Elsewhere in these tests codes 6 and 7 with status 0 lead to a resend. These pairs must not,
    // whether the status is 0, an error or even 200.
    for (const Case c : {Case{0, 1}, Case{0, 3}, Case{401, 5}, Case{500, 0}, Case{200, 8}}) {
        SCOPED_TRACE(c.code);
        auto transport = std::make_shared<ScriptedTransport>(executor_);
        transport_ = transport;
        transport->script(Reply::failure(c.code, "refused", c.status));
        transport->setFallback(Reply::http(200, "{}"));  // a resend would succeed
        optional<Result> result = runToEnd();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->code, c.code);
        EXPECT_EQ(result->message, "refused");
        EXPECT_FALSE(result->value);
        // Past every deadline, nothing more was sent.
        EXPECT_EQ(transport->sentCount(), 1u);
    }
    // Advancing past deadlines moves the clock if a wait is armed, so an unmoved clock shows that
    // no pause was ever set up.
    EXPECT_EQ(executor_->now(), ManualExecutor::kStartTime);
}

TEST_F(CommandRetrierTest, TimeBudgetEndsRepeatsAfterThreeTransmissions) {
    // Without jitter the pauses are 2 s, 2 s, 4 s: the third would end after the 5 s budget.
    transport_->setFallback(Reply::failure(7, "server going away"));
    // Sends fall at 0, 2 and 4 s. The next would come at 4 + 4 = 8 s, past the 5 s budget, so the
    // failure at 4 s is the last.
    auto retrier = makeRetrier(milliseconds(5000));
    ResultWaiter<Result> waiter(retrier->getFuture());
    retrier->start();
    executor_->runPending();
    EXPECT_EQ(transport_->sentCount(), 1u);
    executor_->advance(milliseconds(2000));
    EXPECT_EQ(transport_->sentCount(), 2u);
    executor_->advance(milliseconds(2000));
    EXPECT_EQ(transport_->sentCount(), 3u);
    executor_->runPending();
    ASSERT_TRUE(waiter.arrived());  // decided at 4 s, without waiting out the last pause
    EXPECT_TRUE(executor_->advancePastEveryDeadline());
    EXPECT_EQ(transport_->sentCount(), 3u);
    optional<Result> result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 3);
    EXPECT_EQ(result->message, "Time is exceeded");
    // The timeout replaces the transport's error as the verdict, and that error is kept as the
    // cause.
    ASSERT_TRUE(result->cause);
    EXPECT_EQ(result->cause->code, 7);
    EXPECT_EQ(result->cause->message, "server going away");
    const auto ranges = jitterRanges();
    // One range for the immediate first attempt and three for the pauses. The third pause is
    // worked out with a fifth of 4000 ms, 800, even though it is then refused for ending too late.
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[1], std::make_pair(-400, 400));
    EXPECT_EQ(ranges[2], std::make_pair(-400, 400));
    EXPECT_EQ(ranges[3], std::make_pair(-800, 800));
}

TEST_F(CommandRetrierTest, ZeroTimeoutRemovesTheTimeBudget) {
    transport_->script(Reply::failure(6, "lost"));
    transport_->script(Reply::http(204));
    optional<Result> result = runToEnd(milliseconds(0));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_EQ(transport_->sentCount(), 2u);

    // Failing for ten minutes, it still sends.
    auto transport = std::make_shared<ScriptedTransport>(executor_);
    transport_ = transport;
    transport->setFallback(Reply::failure(6, "lost"));
    auto retrier = makeRetrier(milliseconds(0));
    ResultWaiter<Result> waiter(retrier->getFuture());
    retrier->start();
    executor_->runPending();
    executor_->advance(std::chrono::minutes(10));
    EXPECT_FALSE(waiter.arrived());
    const size_t sent = transport->sentCount();
    // With pauses capped at 60 s and no jitter, ten minutes hold at least ten resends after the
    // first send, so 11 is the lowest count the cap allows.
    EXPECT_GT(sent, 10u);
    executor_->advance(milliseconds(60000));
    EXPECT_EQ(transport->sentCount(), sent + 1);  // the pause has reached its 60 s cap
    retrier->cancel();
}

TEST_F(CommandRetrierTest, CancelEndsTheCommandAndDropsTheLateReply) {
    // The first attempt stays unanswered until complete is called below; the fallback would serve
    // a resend, which the count at the end rules out.
    transport_->script(Reply::never());
    transport_->setFallback(Reply::http(200, "{}"));
    auto retrier = makeRetrier();
    auto future = retrier->getFuture();
    ResultWaiter<Result> waiter(future);
    retrier->start();
    executor_->runPending();
    ASSERT_EQ(transport_->sentCount(), 1u);
    future.cancel();
    // Delivered by cancel itself, before the executor runs again.
    ASSERT_TRUE(waiter.arrived());
    optional<Result> result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Cancelled by user");
    EXPECT_FALSE(result->cause);
    EXPECT_TRUE(transport_->sent()[0].cancelled);

    // The reply still reaches the attempt after the cancel, so the retrier has to drop it: the
    // waiter has had its one delivery and gets no second.
    ASSERT_TRUE(transport_->complete(0, Reply::http(200, "{}")));
    executor_->runPending();
    EXPECT_TRUE(executor_->advancePastEveryDeadline());
    EXPECT_EQ(waiter.deliveries(), 1);
    EXPECT_EQ(transport_->sentCount(), 1u);
}

TEST_F(CommandRetrierTest, GoneTransportAbortsTheCommand) {
    auto retrier = makeRetrier();
    // The retrier does not keep the transport alive, so dropping the fixture's pointer is enough
    // to make it vanish.
    transport_.reset();
    ResultWaiter<Result> waiter(retrier->getFuture());
    retrier->start();
    ASSERT_TRUE(waiter.arrived());  // decided inside start, on the calling thread
    optional<Result> result = waiter.wait();
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Command aborted: transport is destroyed");
    capture_.sync();
    EXPECT_TRUE(capture_.contains(std::string("[Test] Sending command skipped, transport is shut down. ") + kUrl));
}

TEST_F(CommandRetrierTest, TransportThatDropsItsRequestEndsTheCommand) {
    transport_->script(Reply::never());
    auto retrier = makeRetrier();
    ResultWaiter<Result> waiter(retrier->getFuture());
    retrier->start();
    executor_->runPending();
    ASSERT_EQ(transport_->sentCount(), 1u);
    transport_.reset();  // its waiting request ends in an error, not a result
    executor_->runPending();
    ASSERT_TRUE(waiter.arrived());
    optional<Result> result = waiter.wait();
    ASSERT_TRUE(result);
    // Code 1, not the 2 of a transport that was gone before sending: this request was already out.
    EXPECT_EQ(result->code, 1);
    EXPECT_FALSE(result->message.empty());
}

TEST_F(CommandRetrierTest, PauseThatCannotBeArmedEndsTheCommand) {
    // Sync hands out no timers, as a stopped executor's timer no longer locks.
    transport_ = std::make_shared<ScriptedTransport>();
    transport_->script(Reply::failure(6, "lost"));
    // Without an executor the scripted transport replies inline, so start runs through the failure
    // and the attempt to pause in one go.
    optional<Result> result = runToEnd(milliseconds(90000), executors::Sync::instance());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Command aborted: retry timer is unavailable");
    ASSERT_TRUE(result->cause);
    EXPECT_EQ(result->cause->code, 6);
    EXPECT_EQ(transport_->sentCount(), 1u);
    capture_.sync();
    EXPECT_TRUE(capture_.contains("[Test] retryOperation cannot lock timer"));
}

TEST_F(CommandRetrierTest, ReplyAfterTheExecutorStoppedOrWentStillCompletesTheCommand) {
    struct Case {
        const char* name;
        bool destroyed;  // else only stopped
        bool retryable;
    };
    for (const Case c : {Case{"StoppedSuccess", false, false}, Case{"StoppedRetryable", false, true},
                         Case{"GoneSuccess", true, false}, Case{"GoneRetryable", true, true}}) {
        SCOPED_TRACE(c.name);
        executor_ = std::make_shared<ManualExecutor>();
        auto transport = std::make_shared<ScriptedTransport>();  // replies inline
        transport_ = transport;
        transport->script(Reply::never());
        auto retrier = makeRetrier();
        ResultWaiter<Result> waiter(retrier->getFuture());
        retrier->start();
        // No runPending in between: start sends on the calling thread, so the executor is not
        // needed until a pause has to be armed.
        ASSERT_EQ(transport->sentCount(), 1u);
        executor_->stop();
        // Assigning a new executor lets go of the fixture's hold on the stopped one, and the
        // retrier was given no more than a weak pointer to it.
        if (c.destroyed) executor_ = std::make_shared<ManualExecutor>();
        ASSERT_TRUE(transport->complete(0, c.retryable ? Reply::failure(6, "lost") : Reply::http(200, "{}")));
        ASSERT_TRUE(waiter.arrived());
        optional<Result> result = waiter.wait();
        ASSERT_TRUE(result);
        // A success needs no timer and passes through; a retryable failure needs one, cannot get
        // it, and so ends with that failure as the cause.
        if (c.retryable) {
            EXPECT_EQ(result->code, 2);
            EXPECT_EQ(result->message, "Command aborted: retry timer is unavailable");
            ASSERT_TRUE(result->cause);
            EXPECT_EQ(result->cause->code, 6);
        } else {
            EXPECT_TRUE(result->isSuccessful());
        }
        EXPECT_EQ(transport->sentCount(), 1u);
    }
}

// The executor stops during a pause and drops its wait unrun: the command
// still ends, or whoever waits for its result waits for ever.
TEST_F(CommandRetrierTest, APauseDroppedByTheStoppingExecutorEndsTheCommand) {
    struct Case {
        const char* name;
        bool pool;  // else the manual executor
    };
    for (const Case c : {Case{"Manual", false}, Case{"Pool", true}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<AbstractExecutor> stopping;
        std::function<void()> stop;
        if (c.pool) {
            auto pool = std::make_shared<executors::ThreadedExecutor>(2, "cr");
            stop = [pool] { pool->stop(); };
            stopping = pool;
        } else {
            auto manual = std::make_shared<ManualExecutor>();
            stop = [manual] { manual->stop(); };
            stopping = manual;
        }
        auto transport = std::make_shared<ScriptedTransport>();  // replies inline
        transport_ = transport;
        transport->script(Reply::failure(6, "connection lost"));
        auto retrier = makeRetrier(milliseconds(90000), stopping);
        ResultWaiter<Result> waiter(retrier->getFuture());
        // The first attempt fails at once and arms the 2 s pause.
        retrier->start();
        ASSERT_EQ(transport->sentCount(), 1u);
        // The pause is pending at this point; without this check a command that had ended early
        // would pass for one ended by the stop.
        ASSERT_FALSE(waiter.arrived());
        stop();
        optional<Result> result = waiter.wait(std::chrono::seconds(5));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code, 2);
        EXPECT_EQ(result->message, "Command aborted: retry timer is unavailable");
        ASSERT_TRUE(result->cause);
        EXPECT_EQ(result->cause->code, 6);
        EXPECT_EQ(transport->sentCount(), 1u);
        EXPECT_EQ(waiter.deliveries(), 1);
    }
}

TEST_F(CommandRetrierTest, CancelRacingAReplyReachesExactlyOneVerdict) {
    logger_.reset();  // the race is the point; the log would only slow it
    logger_.emplace(6);
    for (int round = 0; round < 200; ++round) {
        auto transport = std::make_shared<ScriptedTransport>();  // replies inline, on the replier thread
        transport_ = transport;
        transport->script(Reply::never());
        auto retrier = makeRetrier();
        auto future = retrier->getFuture();
        ResultWaiter<Result> waiter(future);
        retrier->start();
        ASSERT_EQ(transport->sentCount(), 1u);
        // Holds both threads until the second arrives, so that the reply and the cancel start as
        // close together as can be.
        testing::Latch go(2);
        // An exception leaving a std::thread function ends the process, so both threads catch and
        // count it instead.
        std::atomic<int> raised{0};
        std::thread replier([&] {
            go.arriveAndWait();
            try {
                transport->complete(0, Reply::http(200, "{}"));
            } catch (...) {
                ++raised;
            }
        });
        std::thread canceller([&] {
            go.arriveAndWait();
            try {
                future.cancel();
            } catch (...) {
                ++raised;
            }
        });
        // Joined before the assertions: a fatal one returns from the test, and destroying a thread
        // still joinable would terminate the process.
        replier.join();
        canceller.join();
        ASSERT_EQ(raised.load(), 0);
        optional<Result> result = waiter.wait();
        ASSERT_TRUE(result);
        // Either side may win: a success if the reply came first, code 2 if the cancel did. What
        // matters is that one result is delivered.
        ASSERT_TRUE(result->isSuccessful() || result->code == 2);
        ASSERT_EQ(waiter.deliveries(), 1);
    }
    logger_.reset();
    logger_.emplace(0);
}

// Without an injected clock the budget runs on the clock of the executor's
// timers: a pool's is the steady clock, never the wall clock.
TEST_F(CommandRetrierTest, BudgetRunsOnTheSteadyClock) {
    request_ = makeHttpRequest(ZUri(kUrl), ZNHttpMethod::POST, {}, milliseconds(90000), makeStringPayload(kBody));
    auto pool = std::make_shared<executors::ThreadedExecutor>(1, "cr");
    auto retrier = std::make_shared<CommandRetrier>(pool, transport_, request_, "Test", milliseconds(90000));
    const auto steady = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const auto wall = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    const int64_t now = retrier->now().count();
    // A minute of slack leaves room for a slow machine between the readings. The wall clock counts
    // from 1970 and the steady clock usually from the last boot, so the two lie far more than a
    // minute apart.
    EXPECT_LE(std::abs(now - steady.count()), 60000);
    EXPECT_GT(std::abs(now - wall.count()), 60000);
    retrier.reset();
    pool->stop();

    auto onManualClock = makeRetrier();
    auto onTheExecutorsClock =
        std::make_shared<CommandRetrier>(executor_, transport_, request_, "Test", milliseconds(90000));
    EXPECT_EQ(onManualClock->now(), executor_->now());
    executor_->advance(milliseconds(1234));
    // Both retriers must follow: one was handed the clock, the other found it through its
    // executor.
    EXPECT_EQ(onManualClock->now(), ManualExecutor::kStartTime + milliseconds(1234));
    EXPECT_EQ(onTheExecutorsClock->now(), ManualExecutor::kStartTime + milliseconds(1234));
}

}  // namespace
}  // namespace qrx
