#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "commands/CommandRetrier.h"
#include "foundation/SyncExecutor.h"
#include "foundation/ThreadedExecutor.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

using std::chrono::milliseconds;
using testing::LogCapture;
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

    std::shared_ptr<CommandRetrier> makeRetrier(milliseconds timeout = milliseconds(90000),
                                                std::weak_ptr<AbstractExecutor> executor = {}) {
        if (executor.expired()) executor = executor_;
        request_ = makeHttpRequest(ZUri(kUrl), ZNHttpMethod::POST, {}, timeout, makeStringPayload(kBody));
        return std::make_shared<CommandRetrier>(executor, transport_, request_, "Test", timeout);
    }

    // Runs a new command retrier to its end.
    optional<Result> runToEnd(milliseconds timeout = milliseconds(90000),
                              std::weak_ptr<AbstractExecutor> executor = {}) {
        auto retrier = makeRetrier(timeout, executor);
        ResultWaiter<Result> waiter(retrier->getFuture());
        retrier->start();
        return waiter.wait();
    }

    // The pauses the retrier armed, read from its log lines.
    std::vector<int64_t> armedPauses() {
        capture_.sync();
        std::vector<int64_t> pauses;
        const std::string prefix = "Chat VRT | [Test] retryOperation ";
        for (const std::string& text : capture_.texts()) {
            const size_t at = text.find(prefix);
            if (at == std::string::npos) continue;
            const std::string delay = text.substr(at + prefix.size());
            // The timer handler's line goes on with ", error ..."; only the arming line ends in the delay.
            if (delay.empty() || delay.find_first_not_of("0123456789") != std::string::npos) continue;
            if (std::stoll(delay) > 0) pauses.push_back(std::stoll(delay));
        }
        return pauses;
    }

    LogCapture capture_;
    optional<ScopedLogger> logger_{std::in_place, 0};
    std::shared_ptr<executors::ThreadedExecutor> executor_ = std::make_shared<executors::ThreadedExecutor>(4, "cr");
    std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>(executor_);
    std::shared_ptr<ZNHttpRequest> request_;
};

TEST_F(CommandRetrierTest, SuccessCompletesAfterOneTransmission) {
    transport_->script(Reply::http(201, "{\"index\":4}", "Created"));
    optional<Result> result = runToEnd();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_EQ(result->status, 0);
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->statusCode, 201);
    EXPECT_EQ(std::string(result->value->payload->data(), result->value->payload->size()), "{\"index\":4}");
    ASSERT_EQ(transport_->sentCount(), 1u);
    EXPECT_EQ(transport_->sent()[0].body, kBody);
    EXPECT_TRUE(armedPauses().empty());
    EXPECT_TRUE(capture_.contains("[Test] Sending command " + std::string(kUrl)));
}

TEST_F(CommandRetrierTest, RetryableFailureResendsTheSameRequestFromTheStart) {
    // The failed attempt leaves bytes in the reply buffer; the resend must start empty.
    Reply partial = Reply::failure(6, "connection lost");
    partial.body = "partial";
    transport_->script(partial);
    transport_->script(Reply::http(200, "{\"index\":1}"));
    optional<Result> result = runToEnd();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_EQ(std::string(result->value->payload->data(), result->value->payload->size()), "{\"index\":1}");
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request, sent[1].request);
    EXPECT_EQ(sent[1].body, kBody);
    EXPECT_EQ(sent[1].replyBufferSize, 0u);
    const auto pauses = armedPauses();
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GE(pauses[0], 1600);
    EXPECT_LE(pauses[0], 2400);
    EXPECT_TRUE(capture_.contains("[Test] handleResponse needRetry: 1"));
    EXPECT_TRUE(capture_.contains("[Test] retryOperation " + std::to_string(pauses[0]) + ", error system:0"));
}

TEST_F(CommandRetrierTest, OtherFailuresEndTheCommandUnchanged) {
    struct Case {
        int32_t status;
        int32_t code;
    };
    for (const Case c : {Case{0, 1}, Case{0, 3}, Case{401, 5}, Case{500, 0}, Case{200, 8}}) {
        SCOPED_TRACE(c.code);
        auto transport = std::make_shared<ScriptedTransport>(executor_);
        transport_ = transport;
        transport->script(Reply::failure(c.code, "refused", c.status));
        optional<Result> result = runToEnd();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->code, c.code);
        EXPECT_EQ(result->message, "refused");
        EXPECT_FALSE(result->value);
        EXPECT_EQ(transport->sentCount(), 1u);
    }
    EXPECT_TRUE(armedPauses().empty());
}

TEST_F(CommandRetrierTest, TimeBudgetEndsRepeatsAfterThreeTransmissions) {
    transport_->setFallback(Reply::failure(7, "server going away"));
    optional<Result> result = runToEnd(milliseconds(5000));
    ASSERT_TRUE(result);
    EXPECT_EQ(transport_->sentCount(), 3u);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 3);
    EXPECT_EQ(result->message, "Time is exceeded");
    ASSERT_TRUE(result->cause);
    EXPECT_EQ(result->cause->code, 7);
    EXPECT_EQ(result->cause->message, "server going away");
    const auto pauses = armedPauses();
    ASSERT_EQ(pauses.size(), 2u);
    for (int64_t pause : pauses) {
        EXPECT_GE(pause, 1600);
        EXPECT_LE(pause, 2400);
    }
}

TEST_F(CommandRetrierTest, ZeroTimeoutRemovesTheTimeBudget) {
    transport_->script(Reply::failure(6, "lost"));
    transport_->script(Reply::http(204));
    optional<Result> result = runToEnd(milliseconds(0));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_EQ(transport_->sentCount(), 2u);
}

TEST_F(CommandRetrierTest, CancelEndsTheCommandAndDropsTheLateReply) {
    transport_->script(Reply::never());
    auto retrier = makeRetrier();
    auto future = retrier->getFuture();
    ResultWaiter<Result> waiter(future);
    retrier->start();
    ASSERT_TRUE(transport_->waitForSent(1));
    future.cancel();
    optional<Result> result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Cancelled by user");
    EXPECT_FALSE(result->cause);
    EXPECT_TRUE(transport_->sent()[0].cancelled);

    ASSERT_TRUE(transport_->complete(0, Reply::http(200, "{}")));
    EXPECT_TRUE(capture_.waitFor("[Test] handleResponse: operation has already finished"));
    EXPECT_EQ(waiter.deliveries(), 1);
    EXPECT_EQ(transport_->sentCount(), 1u);
}

TEST_F(CommandRetrierTest, GoneTransportAbortsTheCommand) {
    auto retrier = makeRetrier();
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
    ASSERT_TRUE(transport_->waitForSent(1));
    transport_.reset();  // its waiting request ends in an error, not a result
    optional<Result> result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, 1);
    EXPECT_FALSE(result->message.empty());
}

TEST_F(CommandRetrierTest, PauseThatCannotBeArmedEndsTheCommand) {
    // Sync hands out no timers, as a stopped executor's timer no longer locks.
    transport_ = std::make_shared<ScriptedTransport>();
    transport_->script(Reply::failure(6, "lost"));
    optional<Result> result = runToEnd(milliseconds(90000), executors::Sync::instance());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Command aborted: retry timer is unavailable");
    ASSERT_TRUE(result->cause);
    EXPECT_EQ(result->cause->code, 6);
    capture_.sync();
    EXPECT_TRUE(capture_.contains("[Test] retryOperation cannot lock timer"));
}

TEST_F(CommandRetrierTest, CancelRacingAReplyReachesExactlyOneVerdict) {
    logger_.reset();  // the race is the point; the log would only slow it
    logger_.emplace(6);
    for (int round = 0; round < 200; ++round) {
        auto transport = std::make_shared<ScriptedTransport>();
        transport_ = transport;
        transport->script(Reply::never());
        auto retrier = makeRetrier();
        auto future = retrier->getFuture();
        ResultWaiter<Result> waiter(future);
        retrier->start();
        ASSERT_EQ(transport->sentCount(), 1u);
        testing::Latch go(2);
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
        replier.join();
        canceller.join();
        ASSERT_EQ(raised.load(), 0);
        optional<Result> result = waiter.wait();
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccessful() || result->code == 2);
        ASSERT_EQ(waiter.deliveries(), 1);
    }
    logger_.reset();
    logger_.emplace(0);
}

TEST_F(CommandRetrierTest, BudgetRunsOnTheSteadyClock) {
    auto retrier = makeRetrier();
    const auto steady = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const auto wall = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    const int64_t now = retrier->now().count();
    EXPECT_LE(std::abs(now - steady.count()), 60000);
    EXPECT_GT(std::abs(now - wall.count()), 60000);
}

}  // namespace
}  // namespace qrx
