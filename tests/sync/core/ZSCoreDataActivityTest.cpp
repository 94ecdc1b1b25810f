/*
 * Tests ZSCoreDataActivity, which carries one HTTP request through its retries, by way of the
 * TestActivity subclass. A run goes from start() to a scheduled attempt, a built request, a send
 * through the fake service and then a success, a service error, a retry or a transport failure. A
 * started run must end by telling its context, which the tests follow through the finished latch,
 * while errors gather in the activity. Tests of retry pauses can use a manually moved clock in
 * place of real workers. The last groups check the static helpers for requests, bodies and
 * headers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/constants.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/sync/core/TestActivity.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

using testing::FakeConfiguration;
using testing::FakeTesselService;
using testing::LogCapture;
using testing::ScopedLogger;
using testing::TestActivity;
using testing::TestContext;
using Reply = FakeTesselService::Reply;
using std::chrono::milliseconds;

// Handed to enqueue() together with a reply, to say which request that reply is meant for.
const FakeTesselService::Expected kExpectedPost{ZNHttpMethod::POST, testing::kTestUrl, testing::kTestBody};

class ZSCoreDataActivityTest : public ::testing::Test {
protected:
    // Workers may hold the last reference to an activity; stop them here so the
    // executor is never released on one of its own threads.
    void TearDown() override { executor->stop(); }
    // The default id 7 is the number found in log lines such as "TestActivity | start 7".
    std::shared_ptr<TestActivity> makeActivity(int id = 7) {
        return std::make_shared<TestActivity>(context, executor, id);
    }
    // Waits until the activity reported its end and the reports settled.
    void waitFinished(const TestActivity& activity, int reports = 1) {
        // A failing ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(context->finished.waitFor(reports));
        ASSERT_TRUE(activity.isFinished());
    }

    LogCapture capture;
    ScopedLogger logger{0};
    // The order of these members matters: the service is built on the executor, and the context on
    // the executor, configuration and service.
    std::shared_ptr<testing::RecordingExecutor> executor = std::make_shared<testing::RecordingExecutor>(4);
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>(configuration, service, executor);
};

TEST_F(ZSCoreDataActivityTest, SuccessDeliversOnceAndFinishesOnce) {
    // The body {"sid":"ET1"} is 13 characters long, the size the log line below must give.
    service->enqueue(Reply::respond(201, R"({"sid":"ET1"})"), kExpectedPost);
    auto activity = makeActivity();
    EXPECT_FALSE(activity->isStarted());
    activity->start();
    EXPECT_TRUE(activity->isStarted());
    waitFinished(*activity);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(activity->successes.count(), 1);
    EXPECT_TRUE(activity->errors().empty());
    capture.sync();
    EXPECT_TRUE(capture.contains("TestActivity | start 7"));
    EXPECT_TRUE(capture.contains("response status 201 body 13 bytes"));
    EXPECT_EQ(context->finished.count(), 1);
}

TEST_F(ZSCoreDataActivityTest, FailureReportsTheServiceErrorOnceAndEndsCancelled) {
    // A 404 is final and leads to one report. The error takes its status from the HTTP reply, and
    // its code and message from the JSON body.
    service->enqueue(Reply::respond(404, R"({"code":54007,"message":"Document not found"})"), kExpectedPost);
    auto activity = makeActivity();
    activity->start();
    waitFinished(*activity);
    ASSERT_EQ(activity->errors().size(), 1u);
    const ZErrorInfo error = activity->errors()[0];
    EXPECT_EQ(error.status, 404);
    EXPECT_EQ(error.code, 54007);
    EXPECT_EQ(error.message, "Document not found");
    // Closing the run after the failure moves it on to cancelled.
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    capture.sync();
    EXPECT_TRUE(
        capture.contains(R"(response status 404 body "{"code":54007,"message":"Document not found"}" (45 bytes))"));
    EXPECT_EQ(context->finished.count(), 1);
    EXPECT_EQ(activity->errors().size(), 1u);
}

// Retry pauses on a clock the test moves, so that no test waits them out.
class ZSCoreDataActivityPauseTest : public ::testing::Test {
protected:
    void TearDown() override { executor->stop(); }
    std::shared_ptr<TestActivity> makeActivity(int id = 7) {
        auto activity = std::make_shared<TestActivity>(context, executor, id);
        // The activity reads the executor's clock, so advancing it moves the waits and the
        // activity's own idea of time together.
        activity->clock = executor->clock();
        return activity;
    }

    LogCapture capture;
    ScopedLogger logger{0};
    std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>(configuration, service, executor);
};

TEST_F(ZSCoreDataActivityPauseTest, RetryableReplyIsRetriedUntilSuccess) {
    // A 503 calls for a retry. Retry-After "1" gives 1000 ms, which a jitter of a fifth spreads
    // over 800 to 1200 ms.
    service->enqueue(Reply::respond(503, "", {{"Retry-After", "1"}}), kExpectedPost);
    service->enqueue(Reply::respond(201, "{}"), kExpectedPost);
    auto activity = makeActivity();
    activity->start();
    // Nothing runs by itself on the manual executor; this call carries the first attempt through
    // sending and its 503 reply up to the pause.
    executor->runPending();
    ASSERT_EQ(service->sent().size(), 1u);
    EXPECT_FALSE(activity->isFinished());
    // The header asks for a second; the jitter of a fifth may shorten it.
    executor->advance(milliseconds(799));
    // 799 ms lies just below the shortest possible pause of 800 ms, so no second request may exist
    // yet.
    EXPECT_EQ(service->sent().size(), 1u);
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    executor->runPending();
    ASSERT_TRUE(activity->isFinished());
    // The longest the pause may last: 1000 ms plus a fifth.
    EXPECT_LE(executor->now(), testing::ManualExecutor::kStartTime + milliseconds(1200));
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_TRUE(activity->errors().empty());
    EXPECT_EQ(service->sent().size(), 2u);
    // Each attempt carries its own request identifier.
    const auto requests = service->sent();
    EXPECT_NE(requests[0].headers.find(tessel::kRequestIdHeader)->second,
              requests[1].headers.find(tessel::kRequestIdHeader)->second);
    EXPECT_EQ(context->finished.count(), 1);
}

TEST_F(ZSCoreDataActivityPauseTest, LaterRetriesIgnoreRetryAfterAndDouble) {
    service->enqueue(Reply::respond(429, "", {{"Retry-After", "1"}}));
    service->enqueue(Reply::respond(503, "", {{"Retry-After", "5"}}));
    auto activity = makeActivity();
    // Pauses up to this length are really armed, longer ones only recorded. The 1000 ms pause
    // therefore runs, and the 8000 ms one just appears in scheduled().
    activity->armUpTo = milliseconds(1200);
    activity->start();
    executor->runPending();
    // Enough for the 1000 ms pause even at its longest jitter.
    executor->advance(milliseconds(1200));
    executor->runPending();
    // Entry 0 is the first attempt, entries 1 and 2 are the retries. Delays are recorded before
    // jitter, so they can be compared exactly. The second reply's 5 seconds are not used; the
    // default of 4000 ms doubles to 8000 ms.
    ASSERT_EQ(activity->scheduledCount.count(), 3);
    EXPECT_EQ(service->sent().size(), 2u);
    const auto scheduled = activity->scheduled();
    EXPECT_EQ(scheduled[1].delay, milliseconds(1000));
    EXPECT_EQ(scheduled[2].attempts, 3u);
    EXPECT_EQ(scheduled[2].delay, milliseconds(8000));
    activity->cancel();
    // The unarmed 8 s pause leads nowhere.
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(service->sent().size(), 2u);
}

// The executor stops during the pause before a retry and drops its wait
// unrun: the activity still ends and reports, or its scheduler slot and its
// entity's answer wait for ever.
TEST_F(ZSCoreDataActivityPauseTest, APauseDroppedByTheStoppingExecutorEndsTheActivity) {
    service->enqueue(Reply::respond(503, R"({"code":7,"message":"busy"})"), kExpectedPost);
    auto activity = makeActivity();
    activity->start();
    executor->runPending();
    ASSERT_EQ(service->sent().size(), 1u);
    // The one armed wait is the retry pause; without this check the stop below might meet the
    // activity at some other point.
    ASSERT_EQ(executor->armedWaits(), 1u);
    executor->stop();
    ASSERT_TRUE(context->finished.waitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    ASSERT_EQ(activity->errors().size(), 1u);
    // What is reported is the 503 that asked for the retry, not the general unreachable error.
    EXPECT_EQ(activity->errors()[0].status, 503);
    EXPECT_EQ(activity->errors()[0].code, 7);
    EXPECT_EQ(service->sent().size(), 1u);
}

struct RetryAfterCase {
    const char* name;  // header name; null for none
    const char* value;
    milliseconds expected;  // the delay before the second attempt, without jitter
};

class RetryAfterTest : public ZSCoreDataActivityTest, public ::testing::WithParamInterface<RetryAfterCase> {};

TEST_P(RetryAfterTest, FirstRetryWaitsAsTheHeaderSays) {
    const RetryAfterCase& c = GetParam();
    ZNHttpHeaders headers;
    if (c.name) headers.emplace(c.name, c.value);
    service->enqueue(Reply::respond(503, "", headers));
    // Room in the budget for the longest honoured wait.
    configuration->set(config_keys::kTesselMaxRetryPeriodMs, "600000");
    auto activity = makeActivity();
    // The first attempt has a delay of 0 and runs. The retry's delay is above 0, so it is recorded
    // but not armed, and the test never sits through it.
    activity->armUpTo = milliseconds(0);
    activity->start();
    // Two schedulings are awaited: the start, and the retry that the 503 calls for.
    ASSERT_TRUE(activity->scheduledCount.waitFor(2));
    const auto scheduled = activity->scheduled();
    EXPECT_EQ(scheduled[0].delay, milliseconds(0));
    EXPECT_EQ(scheduled[1].attempts, 2u);
    EXPECT_EQ(scheduled[1].delay, c.expected);
    activity->cancel();
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    // The caller ended the run itself, so the 503 is not reported as an error.
    EXPECT_TRUE(activity->errors().empty());
}

// Whole seconds from 1 to 179 are honoured, and the header name matches regardless of case. " 12
// seconds" gives 12000 ms because leading blanks and trailing text are ignored. From 180 up, at 0
// or below, and for text that is no number or does not fit, the default of 4000 ms applies.
INSTANTIATE_TEST_SUITE_P(Headers, RetryAfterTest,
                         ::testing::Values(RetryAfterCase{"Retry-After", "5", milliseconds(5000)},
                                           RetryAfterCase{"retry-after", "5", milliseconds(5000)},
                                           RetryAfterCase{"RETRY-AFTER", "5", milliseconds(5000)},
                                           RetryAfterCase{"Retry-After", " 12 seconds", milliseconds(12000)},
                                           RetryAfterCase{"Retry-After", "179", milliseconds(179000)},
                                           RetryAfterCase{"Retry-After", "180", milliseconds(4000)},
                                           RetryAfterCase{"Retry-After", "0", milliseconds(4000)},
                                           RetryAfterCase{"Retry-After", "-3", milliseconds(4000)},
                                           RetryAfterCase{"Retry-After", "soon", milliseconds(4000)},
                                           RetryAfterCase{"Retry-After", "", milliseconds(4000)},
                                           // Wrapped around in 32 bits this would be 5 seconds.
                                           RetryAfterCase{"Retry-After", "4294967301", milliseconds(4000)},
                                           RetryAfterCase{"Retry-After", "99999999999999999999999", milliseconds(4000)},
                                           RetryAfterCase{nullptr, nullptr, milliseconds(4000)}));

// reply is what the transport gives back for the request, and lastError what it names as its last
// error; expected is the one report the activity may make from them.
struct TransportFailureCase {
    const char* title;
    Reply reply;
    optional<ZErrorInfo> lastError;
    ZErrorInfo expected;
};

class TransportFailureTest : public ZSCoreDataActivityTest,
                             public ::testing::WithParamInterface<TransportFailureCase> {};

TEST_P(TransportFailureTest, EndsWithTheTransportsLastErrorOrTheUnreachableRecord) {
    const TransportFailureCase& c = GetParam();
    // Enough for one attempt: the next delay (4000 ms) spends the budget.
    configuration->set(config_keys::kTesselMaxRetryPeriodMs, "1000");
    // Set as the default reply, so that an unexpected second attempt would also be answered and
    // show up in the count of sent requests.
    service->setDefaultReply(c.reply);
    service->setLastError(c.lastError);
    auto activity = makeActivity();
    activity->start();
    waitFinished(*activity);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    ASSERT_EQ(activity->errors().size(), 1u);
    const ZErrorInfo error = activity->errors()[0];
    EXPECT_EQ(error.status, c.expected.status);
    EXPECT_EQ(error.code, c.expected.code);
    EXPECT_EQ(error.message, c.expected.message);
    EXPECT_EQ(service->sent().size(), 1u);
    EXPECT_EQ(context->finished.count(), 1);
}

// Reported when the transport has no last error to offer. kLastError differs both from it and from
// the ZErrorInfo(0, 1, "x") inside the failed results, so a report shows its source; in none of
// the rows is the result's own error passed on.
const ZErrorInfo kUnreachable(0, 1401, "Unable to establish connection to Zelkor Tessel service");
const ZErrorInfo kLastError(0, 6, "Connection lost");

INSTANTIATE_TEST_SUITE_P(
    Failures, TransportFailureTest,
    ::testing::Values(TransportFailureCase{"FailedResult", Reply::fail(ZErrorInfo(0, 1, "x")), kLastError, kLastError},
                      TransportFailureCase{"FailedResultNoLastError", Reply::fail(ZErrorInfo(0, 1, "x")), std::nullopt,
                                           kUnreachable},
                      // A future ending in an exception is a transport failure too.
                      TransportFailureCase{"Exception", Reply::raising(), std::nullopt, kUnreachable},
                      TransportFailureCase{"ExceptionWithLastError", Reply::raising(), kLastError, kLastError},
                      // A successful result must carry a status the activity understands.
                      TransportFailureCase{"ResultWithErrorStatus", Reply::fail(ZErrorInfo(500, 0, "x")), std::nullopt,
                                           kUnreachable}),
    [](const ::testing::TestParamInfo<TransportFailureCase>& info) { return info.param.title; });

TEST_F(ZSCoreDataActivityTest, TransportGoneAtSendTimeFailsTheActivity) {
    auto activity = makeActivity();
    // The hook runs while the request is being built and drops the fixture's reference to the
    // service, so the transport is gone at the moment of sending.
    activity->beforeCraft = [this] { service.reset(); };
    activity->start();
    waitFinished(*activity);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    ASSERT_EQ(activity->errors().size(), 1u);
    EXPECT_EQ(activity->errors()[0].code, error_codes::kTesselUnreachable);
    capture.sync();
    EXPECT_TRUE(capture.contains("HTTP transport destroyed, not sending request " + testing::kTestUrl));
    EXPECT_EQ(context->finished.count(), 1);
}

TEST_F(ZSCoreDataActivityTest, TransportGoingAwayWithARequestOutstandingFailsTheActivity) {
    // The 4000 ms pause does not fit into 1000 ms, so the broken reply ends the run instead of
    // leading to a second attempt.
    configuration->set(config_keys::kTesselMaxRetryPeriodMs, "1000");
    auto activity = makeActivity();
    activity->start();
    // No reply was queued, so the request stays open at the service until the reset below.
    ASSERT_TRUE(service->waitForSent(1));
    service.reset();  // the reply that never came breaks
    waitFinished(*activity);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    ASSERT_EQ(activity->errors().size(), 1u);
    EXPECT_EQ(activity->errors()[0].code, error_codes::kTesselUnreachable);
    EXPECT_EQ(context->finished.count(), 1);
}

TEST_F(ZSCoreDataActivityTest, ContextGoneAtSendTimeFailsTheActivity) {
    auto activity = makeActivity();
    // Lets the test prove that the context is really destroyed and that the activity does not keep
    // it alive.
    std::weak_ptr<TestContext> weakContext = context;
    activity->beforeCraft = [this] { context.reset(); };
    activity->start();
    // waitFinished() cannot be used here, as the finished latch went with the context. The
    // activity's own error count is waited on instead.
    ASSERT_TRUE(activity->errorCount.waitFor(1));
    EXPECT_TRUE(weakContext.expired());
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    EXPECT_EQ(activity->errors()[0].code, error_codes::kTesselUnreachable);
    capture.sync();
    EXPECT_TRUE(capture.contains("asyncHttpRequestResponse _context is nullptr"));
    EXPECT_TRUE(service->sent().empty());
    EXPECT_THROW(activity->getConfiguration(), std::logic_error);
}

TEST_F(ZSCoreDataActivityTest, RequestThatCannotBeBuiltFailsWithoutASecondReport) {
    auto activity = makeActivity();
    // Unlike an exception thrown while building, this failure is not reported by the base class,
    // but the end of the run is still announced to the context.
    activity->craftFails = true;
    activity->start();
    waitFinished(*activity);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    EXPECT_TRUE(activity->errors().empty());  // the derived class reports it
    EXPECT_TRUE(service->sent().empty());
    EXPECT_EQ(context->finished.count(), 1);
}

TEST_F(ZSCoreDataActivityTest, ReplyAfterCancelIsSkipped) {
    auto activity = makeActivity();
    activity->start();
    ASSERT_TRUE(service->waitForSent(1));
    activity->cancel();
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_EQ(service->cancelCount(), 1u);
    // The code-2 verdict and the withdrawn request each report the end.
    EXPECT_EQ(context->finished.count(), 2);
    // The held reply is completed after the cancel to play an answer that was already on its way.
    // State 4 in the log is kCancelled.
    ASSERT_TRUE(service->completeHeld(Reply::respond(201, "{}")));
    ASSERT_TRUE(capture.waitFor("Skip processing response, state is 4"));
    EXPECT_EQ(activity->successes.count(), 0);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_TRUE(activity->errors().empty());
}

TEST_F(ZSCoreDataActivityTest, CancelAfterSuccessWithdrawsAndReportsAgain) {
    service->enqueue(Reply::respond(201, "{}"));
    auto activity = makeActivity();
    activity->start();
    waitFinished(*activity);
    // Cancelling a finished activity still has effects: the state leaves kSucceeded, the request
    // is withdrawn and the end is reported a second time, though the success is not delivered
    // again.
    activity->cancel();
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_EQ(service->cancelCount(), 1u);
    EXPECT_EQ(context->finished.count(), 2);
    EXPECT_EQ(activity->successes.count(), 1);
}

TEST_F(ZSCoreDataActivityTest, CancelBeforeStartChangesNothing) {
    auto activity = makeActivity();
    // Before start() there is nothing to end, so the state stays kNew and the context hears
    // nothing.
    activity->cancel();
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kNew);
    EXPECT_FALSE(activity->cancelInFlight());
    EXPECT_EQ(context->finished.count(), 0);
}

TEST_F(ZSCoreDataActivityTest, CancelBeforeTheFirstRequestEndsTheRun) {
    // One worker, kept busy, so the first attempt cannot run before the cancel.
    auto single = std::make_shared<testing::RecordingExecutor>(1);
    auto ownContext = std::make_shared<TestContext>(configuration, service, single);
    auto activity = std::make_shared<TestActivity>(ownContext, single, 3);
    testing::Latch release(1);
    // The lambda refers to release on the stack, which is why the latch is opened and the executor
    // stopped before the test ends. The attempt made by start() can only queue up behind it.
    single->post([&] { release.wait(); });
    activity->start();
    activity->cancel();
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kCancelled);
    EXPECT_FALSE(activity->cancelInFlight());
    // One report here, against two when a request had been sent: there is no request to withdraw.
    EXPECT_EQ(ownContext->finished.count(), 1);
    release.countDown();
    single->stop();
    EXPECT_TRUE(service->sent().empty());
}

// What breaks in a run, and what the observer is told in the end.
struct BrokenCase {
    const char* title;
    Reply reply;
    // Applied before start(); it sets the switches and hooks of TestActivity that throw during the
    // run.
    std::function<void(TestActivity&)> breakIt;
    ZErrorInfo reported;
    int32_t finalState;
};

class BrokenActivityTest : public ZSCoreDataActivityTest, public ::testing::WithParamInterface<BrokenCase> {};

// An exception out of the derived class or the retry timer must still end the
// activity once: otherwise it holds one of the scheduler's slots for good and
// its entity is never answered.
TEST_P(BrokenActivityTest, AnExceptionEndsTheActivityThroughItsFailure) {
    const BrokenCase& c = GetParam();
    service->setDefaultReply(c.reply);
    auto activity = makeActivity();
    c.breakIt(*activity);
    // The failure has to come out through the activity's error report and the context, not as an
    // exception to the caller of start().
    EXPECT_NO_THROW(activity->start());
    waitFinished(*activity);
    EXPECT_EQ(activity->getState(), c.finalState);
    ASSERT_EQ(activity->errors().size(), 1u);
    const ZErrorInfo error = activity->errors()[0];
    EXPECT_EQ(error.status, c.reported.status);
    EXPECT_EQ(error.code, c.reported.code);
    // rfind() from position 0 tests for a prefix, so the reported text may go on after the
    // expected words.
    EXPECT_EQ(error.message.rfind(c.reported.message, 0), 0u) << error.message;
    capture.sync();
    // Counted after the log has settled, to catch a second report that comes late.
    EXPECT_EQ(context->finished.count(), 1);
    EXPECT_EQ(activity->errors().size(), 1u);
}

// armingThrows is the index of the scheduling that throws: 0 is the first attempt, 1 the retry
// after the 503. At 0 there is no reply yet, so the unreachable error is told; at 1 it is the 503
// with code 7. Exceptions while building or parsing give code 1400 and a message that includes the
// exception's text. The 404 row ends in kCancelled, as other service errors do once the run is
// closed.
INSTANTIATE_TEST_SUITE_P(
    Breaks, BrokenActivityTest,
    ::testing::Values(
        BrokenCase{"ParseResponseThrows", Reply::respond(201, "{}"), [](TestActivity& a) { a.parseThrows = true; },
                   ZErrorInfo(0, 1400, "Failed parsing response: unexpected reply shape"), ZSCoreDataActivity::kFailed},
        BrokenCase{"CraftRequestThrows", Reply::respond(201, "{}"),
                   [](TestActivity& a) { a.beforeCraft = [] { throw std::runtime_error("no address"); }; },
                   ZErrorInfo(0, 1400, "Failed crafting request: no address"), ZSCoreDataActivity::kFailed},
        // Told once; the run is closed as after any failure.
        BrokenCase{"OnErrorThrows", Reply::respond(404, R"({"code":54007,"message":"gone"})"),
                   [](TestActivity& a) { a.errorThrows = true; }, ZErrorInfo(404, 54007, "gone"),
                   ZSCoreDataActivity::kCancelled},
        BrokenCase{"FirstArmingThrows", Reply::respond(201, "{}"), [](TestActivity& a) { a.armingThrows = 0; },
                   ZErrorInfo(0, 1401, "Unable to establish connection to Zelkor Tessel service"),
                   ZSCoreDataActivity::kFailed},
        // The observer hears the error of the reply that asked for the retry.
        BrokenCase{"RetryArmingThrows", Reply::respond(503, R"({"code":7,"message":"busy"})"),
                   [](TestActivity& a) { a.armingThrows = 1; }, ZErrorInfo(503, 7, "busy"),
                   ZSCoreDataActivity::kFailed},
        BrokenCase{"ArmingAndOnErrorThrow", Reply::respond(503, R"({"code":7,"message":"busy"})"),
                   [](TestActivity& a) {
                       a.armingThrows = 1;
                       a.errorThrows = true;
                   },
                   ZErrorInfo(503, 7, "busy"), ZSCoreDataActivity::kFailed}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.title; });

// An executor that has no timers to give.
class TimerlessExecutor : public testing::RecordingExecutor {
public:
    using RecordingExecutor::RecordingExecutor;
    // An empty weak pointer locks to null, so the activity finds no timer to wait on.
    std::weak_ptr<Timer> createTimer() override { return {}; }
};

TEST_F(ZSCoreDataActivityTest, WithoutARetryTimerTheActivityFailsInsteadOfWaitingForever) {
    auto timerless = std::make_shared<TimerlessExecutor>(2);
    auto ownContext = std::make_shared<TestContext>(configuration, service, timerless);
    auto activity = std::make_shared<TestActivity>(ownContext, timerless, 5);
    // Even the first attempt, with its delay of 0, goes through a timer, so without one no request
    // is ever sent.
    activity->start();
    ASSERT_TRUE(ownContext->finished.waitFor(1));
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    ASSERT_EQ(activity->errors().size(), 1u);
    EXPECT_EQ(activity->errors()[0].code, error_codes::kTesselUnreachable);
    EXPECT_TRUE(service->sent().empty());
    timerless->stop();
}

// The same on the pool: its stop destroys the timer that holds the wait.
TEST_F(ZSCoreDataActivityTest, APauseDroppedByTheStoppingPoolEndsTheActivity) {
    service->enqueue(Reply::respond(503, R"({"code":7,"message":"busy"})"), kExpectedPost);
    auto activity = makeActivity();
    activity->start();
    // The retry is scheduled; stopped meanwhile, the pool takes the pause or its timer.
    ASSERT_TRUE(activity->scheduledCount.waitFor(2));
    executor->stop();
    ASSERT_TRUE(context->finished.waitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kFailed);
    ASSERT_EQ(activity->errors().size(), 1u);
    // Whichever of the two is dropped, the error of the 503 reply with its code 7 is what gets
    // reported.
    EXPECT_EQ(activity->errors()[0].code, 7);
}

// value is the configured text, or none when the key is not set; expected is the resulting period
// in milliseconds.
struct PeriodCase {
    optional<std::string> value;
    int64_t expected;
};

// Without a usable number the period is 90000 ms: that covers a key not set, "abc", and
// 99999999999, which is beyond 32 bits. " 20000ms" gives 20000, as leading blanks and trailing
// text are ignored.
TEST_F(ZSCoreDataActivityTest, MaxRetryPeriodIsReadFromTheConfiguration) {
    const std::vector<PeriodCase> cases = {
        {std::nullopt, 90000}, {"1500", 1500}, {"abc", 90000}, {"99999999999", 90000}, {" 20000ms", 20000}};
    for (const PeriodCase& c : cases) {
        auto config = std::make_shared<FakeConfiguration>();
        if (c.value) config->set(config_keys::kTesselMaxRetryPeriodMs, *c.value);
        auto ownContext = std::make_shared<TestContext>(config, service, executor);
        // Can live on the stack, as it is only asked for its period and not started.
        TestActivity activity(ownContext, executor, 1);
        EXPECT_EQ(activity.maxPeriod().count(), c.expected) << c.value.value_or("(none)");
    }
}

TEST(ZSCoreDataActivityRequestTest, CreateRequestAddsIdentifierAndContentType) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZNHttpHeaders headers{{"If-Match", "\"3\""}};
    auto request =
        ZSCoreDataActivity::createRequest(ZNHttpMethod::GET, ZUri("https://h.example/v3/Maps/MP1?a=b"), "", headers);
    EXPECT_EQ(request->method(), ZNHttpMethod::GET);
    EXPECT_EQ(request->url().toString(), "https://h.example/v3/Maps/MP1?a=b");
    EXPECT_EQ(request->timeout(), milliseconds(60000));
    EXPECT_EQ(request->inputStream().size(), 0);
    const ZNHttpHeaders& sent = request->headers();
    EXPECT_EQ(sent.count("If-Match"), 1u);
    EXPECT_EQ(sent.count("Zelkor-Request-Id"), 1u);
    ASSERT_EQ(sent.count("Content-Type"), 1u);
    EXPECT_EQ(sent.find("Content-Type")->second, "application/json; charset=utf-8");
    EXPECT_EQ(sent.find("Zelkor-Request-Id")->second.rfind("RQ", 0), 0u);

    auto second = ZSCoreDataActivity::createRequest(ZNHttpMethod::POST, ZUri("https://h.example/v3/Lists"),
                                                    R"({"ttl":5})", headers);
    // createRequest adds its headers to the caller's map. The second call gets a map that already
    // holds the first identifier, so two are found.
    EXPECT_EQ(second->headers().count("Zelkor-Request-Id"), 2u);
    // The body {"ttl":5} is 9 bytes long.
    EXPECT_EQ(second->inputStream().size(), 9);
    capture.sync();
    EXPECT_TRUE(capture.contains("CoreDataActivity | query [GET] /v3/Maps/MP1?a=b"));
    EXPECT_TRUE(capture.contains("CoreDataActivity | query [POST] /v3/Lists"));
    EXPECT_TRUE(capture.contains(R"(CoreDataActivity | {"ttl":5})"));
}

TEST(ZSCoreDataActivityRequestTest, MethodNames) {
    LogCapture capture;
    ScopedLogger logger(2);
    // The value 9 is no known method: its name is empty, so the log line reads "query [] /p9" and
    // the request is still created.
    const std::vector<std::pair<int16_t, std::string>> methods = {{ZNHttpMethod::POST, "POST"},
                                                                  {ZNHttpMethod::GET, "GET"},
                                                                  {ZNHttpMethod::PUT, "PUT"},
                                                                  {ZNHttpMethod::DELETE, "DELETE"},
                                                                  {9, ""}};
    for (const auto& [method, name] : methods) {
        // A new map for each method, since createRequest adds to the one it is given.
        ZNHttpHeaders headers;
        ZSCoreDataActivity::createRequest(method, ZUri("https://h.example/p" + std::to_string(method)), "", headers);
        capture.sync();
        EXPECT_TRUE(capture.contains("query [" + name + "] /p" + std::to_string(method))) << name;
    }
}

// An absent optional leaves its key out. A negative ttl is dropped by buildCreateBody and
// buildTtlBody but kept by buildDataTtlBody, where -2 goes out; a ttl of 0 is kept. The index
// 5000000000 shows that values beyond 32 bits pass unchanged. Keys come out in alphabetical order,
// so data given as b, a is written as a, b, and whole strings can be compared.
TEST(ZSCoreDataActivityBodyTest, Builders) {
    using A = ZSCoreDataActivity;
    const nlohmann::json data = {{"b", 1}, {"a", "x"}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {A::buildCreateBody(std::string("doc"), std::string("p"), data, 60),
         R"({"data":{"a":"x","b":1},"purpose":"p","ttl":60,"unique_name":"doc"})"},
        {A::buildCreateBody(std::nullopt, std::nullopt, std::nullopt, -1), "{}"},
        {A::buildCollectionCreateBody(std::string("l"), std::nullopt, data, std::nullopt),
         R"({"context":{"a":"x","b":1},"unique_name":"l"})"},
        {A::buildInsertItemBody(int64_t{5000000000}, std::string("k"), data, 0),
         R"({"data":{"a":"x","b":1},"index":5000000000,"key":"k","ttl":0})"},
        {A::buildDataTtlBody(nlohmann::json("\xc3\xa9"), -2), "{\"data\":\"\xc3\xa9\",\"ttl\":-2}"},
        {A::buildDataTtlBody(std::nullopt, std::nullopt), "{}"},
        {A::buildTtlBody(-1), "{}"},
        {A::buildTtlBody(std::nullopt), "{}"},
        {A::buildTtlBody(0), R"({"ttl":0})"},
        // JSON-null data is no data; a null context is a context.
        {A::buildCreateBody(std::string("doc"), std::nullopt, nlohmann::json(), 0), R"({"ttl":0,"unique_name":"doc"})"},
        {A::buildInsertItemBody(int64_t{1}, std::nullopt, nlohmann::json(), std::nullopt), R"({"index":1})"},
        {A::buildDataTtlBody(nlohmann::json(), 5), R"({"ttl":5})"},
        {A::buildCollectionCreateBody(std::nullopt, std::nullopt, nlohmann::json(), std::nullopt),
         R"({"context":null})"},
    };
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(ZSCoreDataActivityBodyTest, SmallHelpers) {
    using A = ZSCoreDataActivity;
    // Types outside 0 to 2 have an empty name instead of raising an error.
    EXPECT_EQ(A::objectTypeName(0), "document");
    EXPECT_EQ(A::objectTypeName(1), "list");
    EXPECT_EQ(A::objectTypeName(2), "map");
    EXPECT_EQ(A::objectTypeName(3), "");
    EXPECT_EQ(A::objectTypeName(-1), "");
    // The value is wrapped in double quotes, the form an If-Match header needs for an entity tag.
    EXPECT_EQ(A::makeIfMatchValue("12"), "\"12\"");

    // An entry spelled exactly as asked wins over one that differs in case, and the first of two
    // equal names is taken, so "Retry-After" gives "exact". "RETRY-AFTER" has no exact match;
    // another spelling is accepted and "lower" is found. An absent header gives an empty string.
    const ZNHttpHeaders headers{
        {"retry-after", "lower"}, {"Retry-After", "exact"}, {"Retry-After", "second"}, {"X-MIXED", "mixed"}};
    EXPECT_EQ(A::getHeaderValue(headers, "Retry-After"), "exact");
    EXPECT_EQ(A::getHeaderValue(headers, "RETRY-AFTER"), "lower");
    EXPECT_EQ(A::getHeaderValue(headers, "x-mixed"), "mixed");
    EXPECT_EQ(A::getHeaderValue(headers, "Missing"), "");
}

}  // namespace
}  // namespace qrx
