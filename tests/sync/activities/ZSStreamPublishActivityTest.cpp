/*
 * Checks publishing a message to a stream, where the result goes two ways: to the observer and,
 * through a promise, to the caller. The fixture's publish pairs each activity with a waiter on its
 * future, and outcome runs the manual executor and reads what the latest waiter got. The tests
 * hold to one rule throughout: the caller gets exactly one result, whether the publish succeeds,
 * fails, is cancelled or is destroyed. A cancelled publish tells only its caller and leaves the
 * observer alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSStreamPublishActivity.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using PublishResult = ZSOperationResult<std::string>;

class StreamPublishActivityTest : public StreamActivityTest {
public:
    // A publish whose caller waits on the manual executor, as a stream's does.
    std::shared_ptr<ZSStreamPublishActivity> publish(nlohmann::json data, const std::string& url = kMessagesUrl) {
        ZSStreamPublishActivity::PublishPromise promise(executor);
        // The future has to be taken before the promise is moved into the activity, because the
        // local promise is not usable for that afterwards.
        waiters.push_back(std::make_unique<ResultWaiter<PublishResult>>(promise.getFuture()));
        return make<ZSStreamPublishActivity>(url, std::move(data), std::move(promise));
    }

    // What the latest caller received, once its continuation ran.
    optional<PublishResult> outcome() {
        // Continuations run only when the manual executor is pumped, so without this step a
        // resolved promise would still look unanswered.
        executor->runPending();
        if (!waiters.back()->arrived()) return std::nullopt;
        // A second delivery would mean that the promise was resolved twice, for instance by a
        // cancel and then by the destructor.
        EXPECT_EQ(waiters.back()->deliveries(), 1);
        return waiters.back()->wait();
    }

    static void expectFailure(const optional<PublishResult>& result, const ZErrorInfo& expected) {
        // A failed ASSERT leaves only this helper, not the test that called it; it is needed
        // because the lines below dereference the result.
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(result->error.status, expected.status);
        EXPECT_EQ(result->error.code, expected.code);
        EXPECT_EQ(result->error.message, expected.message);
        EXPECT_EQ(result->value, "");
    }

    // The waiters of earlier publishes are kept until the test ends; back() belongs to the latest
    // one, which is the one outcome reads.
    std::vector<std::unique_ptr<ResultWaiter<PublishResult>>> waiters;
};

const ZErrorInfo kCancelled(0, 2, "Cancelled by user");

TEST_F(StreamPublishActivityTest, SendsTheMessageAsDataAndPassesOnTheSid) {
    // The reply's data differs from the message on purpose: the observer must get {"x":1}, which
    // was sent, and not {"other":2}.
    service->enqueue(Reply::respond(201, R"({"sid":"IM1","data":{"other":2}})"),
                     FakeTesselService::Expected{ZNHttpMethod::POST, kMessagesUrl, std::string(R"({"data":{"x":1}})")});
    auto activity = publish(nlohmann::json{{"x", 1}});
    run(activity);

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u) << "no registry call";
    EXPECT_EQ(made[0].name, "onMessagePublished");
    EXPECT_EQ(made[0].activityId, kActivityId);
    EXPECT_EQ(made[0].sid, "IM1");
    EXPECT_EQ(made[0].data, (nlohmann::json{{"x", 1}}));
    const optional<PublishResult> result = outcome();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->value, "IM1");
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
}

TEST_F(StreamPublishActivityTest, TheServiceErrorReachesThePromise) {
    service->enqueue(Reply::respond(413, R"({"code":54205,"message":"Message too large"})"));
    run(publish(nlohmann::json{{"x", 1}}));
    // Running the retries shows that 413 is final: no further callback may follow.
    runRetries();

    ASSERT_EQ(calls->names(), std::vector<std::string>{"onOutOfBandError"});
    expectFailure(outcome(), ZErrorInfo(413, 54205, "Message too large"));
}

TEST_F(StreamPublishActivityTest, InvalidUtf8FailsTheCraftingAndSendsNothing) {
    // The bad byte sits inside the message, so the failure comes from serializing the body and the
    // request is not created.
    auto activity = publish(nlohmann::json{{"x", "bad\xff"}});
    run(activity);
    runRetries();

    ASSERT_EQ(calls->names(), std::vector<std::string>{"onOutOfBandError"});
    expectFailure(outcome(), localFailure("Failed crafting message publication request"));
    EXPECT_EQ(service->sentCount(), 0u);
    EXPECT_TRUE(activity->isFinished());
}

// The base reports a failed reply once more after the activity's own report;
// the caller gets the first, and the message is not published again.
TEST_F(StreamPublishActivityTest, AnUnreadableAcceptedReplyIsReportedOnce) {
    // A repeated publish would be accepted with sid IM2 and reported as a success, which the
    // checks below would catch.
    service->setDefaultReply(Reply::respond(201, R"({"sid":"IM2"})"));
    // The sid is missing, then has the wrong type, then the reply is not JSON; all three must give
    // the same error.
    for (const std::string reply : {R"({"data":{}})", R"({"sid":5})", "not json"}) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(201, reply));
        auto activity = publish(nlohmann::json{{"x", 1}});
        run(activity);
        runRetries();

        ASSERT_EQ(calls->names(), std::vector<std::string>{"onOutOfBandError"}) << reply;
        expectFailure(outcome(), localFailure("Failed parsing message publication response"));
        EXPECT_TRUE(activity->isFinished());
    }
    EXPECT_EQ(service->sentCount(), 3u);
    capture.sync();
    EXPECT_FALSE(capture.contains("failed parsing"));
}

TEST_F(StreamPublishActivityTest, ACancelledPublishFailsItsCallerUnheard) {
    auto activity = publish(nlohmann::json{{"x", 1}});
    run(activity);
    ASSERT_EQ(service->sentCount(), 1u);
    // No reply was queued, so the request is held open and the caller has nothing yet.
    EXPECT_FALSE(outcome());

    activity->cancel();
    expectFailure(outcome(), kCancelled);
    // A reply that comes after all changes nothing.
    service->completeHeld(Reply::respond(201, R"({"sid":"IM1"})"));
    executor->runPending();
    // Dropping the activity after the late reply checks that its end does not resolve the promise
    // a second time.
    activity.reset();
    executor->runPending();

    EXPECT_TRUE(calls->names().empty());
    EXPECT_EQ(waiters.back()->deliveries(), 1);
}

TEST_F(StreamPublishActivityTest, ACancelWhileWaitingToRetryFailsItsCallerUnheard) {
    // 503 is a retried status, so after the first run the publish is waiting and its caller has no
    // result.
    service->enqueue(Reply::respond(503));
    auto activity = publish(nlohmann::json{{"x", 1}});
    run(activity);
    EXPECT_FALSE(outcome());

    activity->cancel();
    expectFailure(outcome(), kCancelled);
    // Had the cancel left the retry scheduled, it would fire here and raise the sent count to 2.
    runRetries();
    EXPECT_EQ(service->sentCount(), 1u);
    EXPECT_TRUE(calls->names().empty());
}

TEST_F(StreamPublishActivityTest, APublishDestroyedWithoutAResultFailsItsCaller) {
    // Never started, as when the executor is gone before it could run.
    publish(nlohmann::json{{"x", 1}});
    // The activity returned by publish was not kept, so it is already destroyed here, and its end
    // has resolved the promise as cancelled.
    expectFailure(outcome(), kCancelled);
    EXPECT_EQ(service->sentCount(), 0u);
    EXPECT_TRUE(calls->names().empty());
}

// The stream went away before the reply: nobody resolved the promise, so its
// end does.
TEST_F(StreamPublishActivityTest, APublishWhoseStreamIsGoneStillEndsItsCaller) {
    service->enqueue(Reply::respond(201, R"({"sid":"IM1"})"));
    auto activity = publish(nlohmann::json{{"x", 1}});
    // The observer has to go after the activity is built and before it runs, so that the reply
    // finds nobody to report to.
    observer.reset();
    run(activity);
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    // The activity has succeeded but is still alive, so the caller keeps waiting until the reset
    // below destroys it.
    EXPECT_FALSE(outcome());

    activity.reset();
    expectFailure(outcome(), kCancelled);
}

}  // namespace
}  // namespace qrx::testing
