/*
 * Runs mutation commands against a scripted transport to check what follows a 202 reply that
 * carries a resource_url. For the sending commands that reply starts a recovery: the resource is
 * fetched from the URL, with growing pauses between failed attempts, and the fetched record
 * becomes the command's result. Most tests run on real worker threads, while those about pauses
 * and cancelling use a manual executor, where queued work and timers advance only when the test
 * drives them. Other tests cover commands and replies for which no fetch may follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "commands/ConsumptionReportCommand.h"
#include "commands/EditMessageCommand.h"
#include "commands/ParticipantInfo.h"
#include "commands/PostMutationCommand.h"
#include "commands/SendMessageCommand.h"
#include "foundation/SyncExecutor.h"
#include "foundation/ThreadedExecutor.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx {
namespace {

using std::chrono::milliseconds;
using testing::ManualExecutor;
using testing::ResultWaiter;
using testing::ScriptedTransport;
using Reply = ScriptedTransport::Reply;
using MessageResult = ZOperationResult<std::shared_ptr<MessageInfo>>;

const ZUri kMessages("https://aim.zelkor.com/v1/Conversations/CH1/Messages");
const char kResource[] = "https://aim.zelkor.com/v1/Conversations/CH1/Messages/IM7";
// The reply body that, together with status 202, reports a mutation id conflict and names the
// resource to fetch.
const std::string kConflict = std::string(R"({"resource_url":")") + kResource + "\"}";

class PostMutationCommandTest : public ::testing::Test {
protected:
    // Everything that logs is gone before the capture is: the logger writes on its own thread.
    void TearDown() override {
        // The workers are stopped before the transport that shares their executor is dropped, and
        // the capture is synced last, once both have been let go.
        executor_->stop();
        transport_.reset();
        executor_.reset();
        capture_.sync();
    }

    SendMessageCommand<MessageInfo> send() {
        return SendMessageCommand<MessageInfo>(executor_, kMessages, milliseconds(90000), "hi", {}, {}, {}, {}, {});
    }

    // The texts of the lines logged so far that contain the needle.
    std::vector<std::string> lines(const std::string& needle) {
        capture_.sync();
        return capture_.linesContaining(needle);
    }

    // Members are destroyed in reverse order of declaration, so being first keeps the capture
    // alive until the logger, the executor and the transport are gone.
    testing::LogCapture capture_;
    testing::ScopedLogger logger_{1};
    std::shared_ptr<executors::ThreadedExecutor> executor_ = std::make_shared<executors::ThreadedExecutor>(2, "pm");
    std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>(executor_);
};

// The full path on real threads: the post meets a conflict, the first fetch succeeds, and the
// caller sees only the fetched message.
TEST_F(PostMutationCommandTest, ConflictFetchesTheResource) {
    transport_->script(Reply::http(202, kConflict, "Accepted"));
    transport_->script(Reply::http(200, R"({"index":7})"));
    ResultWaiter<MessageResult> waiter(send().execute(transport_));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccessful());
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->index, 7);

    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, 0);
    EXPECT_EQ(sent[1].method, 1);
    EXPECT_EQ(sent[1].url, kResource);
    // The fetch goes out without headers of its own, unlike the post.
    EXPECT_TRUE(sent[1].headers.empty());

    const std::string conflict = std::string("Chat VRT | Mutation ID conflict! Resource URL returned: ") + kResource;
    const std::string returned = std::string("Chat VRT | [Send Message] Error returned: [202:0] ") + kResource;
    const std::string trying = std::string("Chat VRT | Trying to get resource by URL ") + kResource + ", attempt #1";
    EXPECT_EQ(lines("Mutation ID conflict!").size(), 1u);
    capture_.sync();
    const auto texts = capture_.texts();
    // Gives the position of the first line containing the needle, or texts.size() if there is
    // none.
    auto at = [&](const std::string& needle) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.find(needle) != std::string::npos; }) -
               texts.begin();
    };
    // This bound also covers the two checks after it: if the "trying" line exists, a smaller
    // position for each of the others proves that they were logged too, and in this order.
    ASSERT_LT(at(trying), static_cast<long>(texts.size()));
    EXPECT_LT(at(conflict), at(returned));
    EXPECT_LT(at(returned), at(trying));
    EXPECT_EQ(lines("[Request resource after mutation ID conflict] Command result parsed successfully").size(), 1u);
}

// The recovery's pauses on a clock the test moves: the replies and the
// pauses' timers are the manual executor's.
class PostMutationPauseTest : public PostMutationCommandTest {
protected:
    // The manual side is shut down first, because the base version ends with the final sync of the
    // capture.
    void TearDown() override {
        manual_->stop();
        manualTransport_.reset();
        PostMutationCommandTest::TearDown();
    }

    SendMessageCommand<MessageInfo> sendOnManual() {
        return SendMessageCommand<MessageInfo>(manual_, kMessages, milliseconds(90000), "hi", {}, {}, {}, {}, {});
    }
    // Runs what the replies queue and every pause; the result, if there is one by then.
    optional<MessageResult> runToEnd(ResultWaiter<MessageResult>& waiter) {
        // The queued replies must run first: handling a failed fetch is what sets the timer that
        // the next step advances past.
        manual_->runPending();
        EXPECT_TRUE(manual_->advancePastEveryDeadline());
        // A recovery that stalls shows up as an empty optional here, instead of a wait for work
        // that nobody is running.
        if (!waiter.arrived()) return {};
        return waiter.wait();
    }
    // Measured on the manual clock, so the pauses can be checked to the millisecond without real
    // waiting.
    milliseconds elapsed() const { return manual_->now() - ManualExecutor::kStartTime; }

    std::shared_ptr<ManualExecutor> manual_ = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedTransport> manualTransport_ = std::make_shared<ScriptedTransport>(manual_);
};

TEST_F(PostMutationPauseTest, FailedFetchesStopAfterSix) {
    manualTransport_->script(Reply::http(202, kConflict, "Accepted"));
    for (int i = 0; i < 5; ++i) manualTransport_->script(Reply::http(404, R"({"code":20404,"message":"not yet"})"));
    // The sixth failure has a text of its own, so the checks below can tell that the result comes
    // from the last fetch and not from an earlier one.
    manualTransport_->script(Reply::http(404, R"({"code":20404,"message":"still missing","status":404})"));
    manualTransport_->setFallback(Reply::http(200, R"({"index":1})"));  // a seventh fetch would succeed
    ResultWaiter<MessageResult> waiter(sendOnManual().execute(manualTransport_));
    auto result = runToEnd(waiter);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(result->code, 20404);
    EXPECT_EQ(result->message, "still missing");
    EXPECT_FALSE(result->value);
    // One post and six fetches.
    EXPECT_EQ(manualTransport_->sentCount(), 7u);
    // A pause of 50 n² ms after the n-th failed fetch, none after the last.
    EXPECT_EQ(elapsed(), milliseconds(50 + 200 + 450 + 800 + 1250));
    const auto attempts = lines("Trying to get resource by URL ");
    ASSERT_EQ(attempts.size(), 6u);
    // The attempt number in the log starts at 1, while the loop index starts at 0.
    for (size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_THAT(attempts[i], ::testing::EndsWith(", attempt #" + std::to_string(i + 1)));
    }
}

TEST_F(PostMutationPauseTest, FetchSuccessEndsTheRecovery) {
    manualTransport_->script(Reply::http(202, kConflict, "Accepted"));
    // A failure of the transport itself uses up an attempt just as an HTTP error does, and the
    // next fetch follows after the pause.
    manualTransport_->script(Reply::failure(1, "transport refused"));
    manualTransport_->script(Reply::http(202, kConflict, "Accepted"));  // a conflict record is no resource
    manualTransport_->script(Reply::http(200, R"({"index":9})"));
    // Any request after the successful fetch would get this error.
    manualTransport_->setFallback(Reply::http(500, ""));
    ResultWaiter<MessageResult> waiter(sendOnManual().execute(manualTransport_));
    auto result = runToEnd(waiter);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->index, 9);
    EXPECT_EQ(manualTransport_->sentCount(), 4u);
    // Two of the three fetches failed, so there are two pauses, 50 * 1 and 50 * 4, together 250
    // ms.
    EXPECT_EQ(elapsed(), milliseconds(50 + 200));
}

TEST_F(PostMutationPauseTest, PauseLeavesTheExecutorFree) {
    // While the recovery pauses after the first failed fetch, other work on
    // the executor runs before the next fetch is sent: the pause is a timer,
    // not a wait that holds a worker.
    int sentWhenMarkerRan = -1;
    manualTransport_->script(Reply::http(202, kConflict, "Accepted"));
    manualTransport_->script(Reply::http(404, R"({"code":20404,"message":"not yet"})").then([&] {
        // Posted while the failed fetch is being answered, so the marker is queued behind the
        // handling of that reply.
        manual_->post([&] { sentWhenMarkerRan = static_cast<int>(manualTransport_->sentCount()); });
    }));
    manualTransport_->script(Reply::http(200, R"({"index":3})"));
    ResultWaiter<MessageResult> waiter(sendOnManual().execute(manualTransport_));
    manual_->runPending();
    // The post and the first fetch have been sent by then; 3 would mean that the second fetch went
    // out without a pause.
    EXPECT_EQ(sentWhenMarkerRan, 2);
    // Nothing but the timer is left at this point. It is due 50 ms after the start because the
    // clock hasn't moved yet.
    EXPECT_EQ(manual_->nextDeadline(), ManualExecutor::kStartTime + milliseconds(50));
    auto result = runToEnd(waiter);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->index, 3);
}

TEST_F(PostMutationCommandTest, CancelDuringTheRecoveryEndsTheSend) {
    // The cancel is posted from a reply's hook, so it runs right after that
    // reply has been handled: after the conflict, while the first fetch is in
    // flight; after a failed fetch, during the pause.
    struct Case {
        const char* name;
        // Index into the replies array below, naming the reply whose hook posts the cancel.
        size_t cancelAfterReply;  // 0: the conflict, 1: the first fetch
        bool fetchWithdrawn;
    };
    for (const Case& c : {Case{"DuringAFetch", 0, true}, Case{"DuringAPause", 1, false}}) {
        SCOPED_TRACE(c.name);
        auto manual = std::make_shared<ManualExecutor>();
        auto transport = std::make_shared<ScriptedTransport>(manual);
        cancellable_future<MessageResult> sending;
        // The hook refers to the future by reference. That works because the replies wait in the
        // manual executor until runPending(), and by then execute() has returned and the future is
        // assigned.
        auto cancelNext = [&] { manual->post([&] { sending.cancel(); }); };
        Reply replies[] = {Reply::http(202, kConflict, "Accepted"),
                           Reply::http(404, R"({"code":20404,"message":"not yet"})")};
        // The fetch would succeed in this case, so a cancelled result can't be mistaken for the
        // outcome of a failed fetch.
        if (c.cancelAfterReply == 0) replies[1] = Reply::http(200, R"({"index":3})");
        replies[c.cancelAfterReply].then(cancelNext);
        for (const Reply& reply : replies) transport->script(reply);
        transport->setFallback(Reply::http(200, R"({"index":4})"));  // a cancelled send must not reach it

        SendMessageCommand<MessageInfo> command(manual, kMessages, milliseconds(90000), "hi", {}, {}, {}, {}, {});
        sending = command.execute(transport);
        ResultWaiter<MessageResult> waiter(sending);
        manual->runPending();
        // Time is moved on even after the cancel, so that a pause timer still able to start
        // another fetch would show in the count of requests.
        EXPECT_TRUE(manual->advancePastEveryDeadline());
        ASSERT_TRUE(waiter.arrived());
        auto result = waiter.wait();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
        EXPECT_EQ(result->code, error_codes::kCancelled);
        EXPECT_EQ(result->message, error_codes::kCancelledMessage);
        EXPECT_FALSE(result->value);
        const auto sent = transport->sent();
        // The post and the first fetch, in both cases. A third request would mean that the
        // recovery went on after the cancel.
        ASSERT_EQ(sent.size(), 2u);
        // Only a fetch still in flight can be withdrawn. During the pause the fetch has already
        // been answered, so there is no request left to cancel.
        EXPECT_EQ(sent[1].cancelled, c.fetchWithdrawn);
        // The cancel and a late reply must not both complete the future.
        EXPECT_EQ(waiter.deliveries(), 1);
        manual->stop();
    }
}

// On the synchronous executor the recovery makes no second attempt: the 404 of the first fetch
// becomes the result, although the fallback would have answered another fetch with success.
TEST_F(PostMutationCommandTest, NoTimerForThePauseEndsWithTheFetchFailure) {
    auto inline_transport = std::make_shared<ScriptedTransport>();
    inline_transport->script(Reply::http(202, kConflict, "Accepted"));
    inline_transport->script(Reply::http(404, R"({"code":20404,"message":"not yet"})"));
    inline_transport->setFallback(Reply::http(200, R"({"index":1})"));
    SendMessageCommand<MessageInfo> command(executors::Sync::instance(), kMessages, milliseconds(90000), "hi", {}, {},
                                            {}, {}, {});
    ResultWaiter<MessageResult> waiter(command.execute(inline_transport));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, 20404);
    EXPECT_EQ(inline_transport->sentCount(), 2u);
}

// A conflict whose URL can't be used ends in an exception held by the future, not in a failed
// result, so callers have to handle both forms. No fetch is sent.
TEST_F(PostMutationCommandTest, UnreadableResourceUrlEndsInAnError) {
    transport_->script(Reply::http(202, R"({"resource_url":""})", "Accepted"));
    ResultWaiter<MessageResult> waiter(send().execute(transport_));
    std::exception_ptr error = waiter.error();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::invalid_argument);
    EXPECT_EQ(transport_->sentCount(), 1u);
}

// The recovery isn't tied to messages: the fetched body is read as the command's own result type,
// here UserConversationInfo, from the URL that the conflict named.
TEST_F(PostMutationCommandTest, ConsumptionReportRecoversItsUserConversation) {
    const std::string resource = "https://aim.zelkor.com/v1/Users/alice/Conversations/CH1";
    transport_->script(Reply::http(202, R"({"resource_url":")" + resource + "\"}", "Accepted"));
    transport_->script(Reply::http(
        200, R"({"conversation_sid":"CH1","sync_objects":{"conversation":"MP1"},"unread_messages_count":2})"));
    ConsumptionReportCommand<UserConversationInfo> command(executor_, ZUri(resource), milliseconds(90000), 5);
    ResultWaiter<ZOperationResult<std::shared_ptr<UserConversationInfo>>> waiter(command.execute(transport_));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->sid, "CH1");
    EXPECT_EQ(result->value->unreadMessagesCount, 2);
    EXPECT_EQ(transport_->sent()[1].url, resource);
}

// The smallest command that can be run through PostMutationCommand: it inherits the constructors
// and posts an empty JSON object.
class JoinCommand final : public PostMutationCommand<ParticipantInfo> {
public:
    using PostMutationCommand::PostMutationCommand;
    nlohmann::json createPayload() const override { return nlohmann::json::object(); }
};

// For ParticipantInfo the conflict reply alone completes the command: the result is successful
// with a non-null value, and the single request shows that no resource was fetched.
TEST_F(PostMutationCommandTest, ConflictOnAnEmptyRecordIsASuccess) {
    transport_->script(Reply::http(202, kConflict, "Accepted"));
    JoinCommand join(executor_, "Join Conversation", kMessages, milliseconds(90000));
    ResultWaiter<ZOperationResult<std::shared_ptr<ParticipantInfo>>> waiter(join.execute(transport_));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_TRUE(result->value);
    EXPECT_EQ(transport_->sentCount(), 1u);
}

TEST_F(PostMutationCommandTest, FormsWithoutRecoveryReportTheConflictAsAFailure) {
    // One reply for each command. They are identical, so it doesn't matter which of the two
    // requests reaches the transport first.
    transport_->script(Reply::http(202, kConflict, "Accepted"));
    transport_->script(Reply::http(202, kConflict, "Accepted"));
    EditMessageCommand<MessageInfo> edit(executor_, ZUri(kResource), milliseconds(90000), std::string("new"), {});
    ResultWaiter<MessageResult> edited(edit.execute(transport_));
    BaseGetCommand<MessageInfo> get(executor_, "Get Message", ZUri(kResource), milliseconds(90000));
    ResultWaiter<MessageResult> got(get.execute(transport_));
    for (auto* waiter : {&edited, &got}) {
        auto result = waiter->wait();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->isSuccessful());
        EXPECT_EQ(result->status, 202);
        EXPECT_EQ(result->code, 1);
        // Without a recovery the resource URL isn't lost: it reaches the caller as the message of
        // the failed result.
        EXPECT_EQ(result->message, kResource);
        EXPECT_FALSE(result->value);
    }
    EXPECT_EQ(transport_->sentCount(), 2u);
}

// Status 202 alone doesn't start a recovery. This record has a link in "message" but no
// "resource_url", so the send fails with code 1 after one request and the link isn't followed.
TEST_F(PostMutationCommandTest, ErrorRecordOnA202IsNoConflict) {
    transport_->script(Reply::http(202, R"({"code":0,"message":"https://elsewhere/x"})", "Accepted"));
    ResultWaiter<MessageResult> waiter(send().execute(transport_));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->isSuccessful());
    EXPECT_EQ(result->code, 1);
    EXPECT_EQ(transport_->sentCount(), 1u);
}

// A plain HTTP error keeps its own status and code, and no fetch follows it.
TEST_F(PostMutationCommandTest, OtherResultsPassThrough) {
    transport_->script(Reply::http(403, R"({"code":50400,"message":"forbidden","status":403})"));
    ResultWaiter<MessageResult> waiter(send().execute(transport_));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(result->code, 50400);
    EXPECT_EQ(transport_->sentCount(), 1u);
}

}  // namespace
}  // namespace qrx
