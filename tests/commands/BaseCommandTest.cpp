/*
 * Tests what the post, get and delete base commands share: the request they build, the mutation id
 * that marks a command, and the way execute turns a transport's answer into a typed result.
 * TestPost supplies a fixed payload, and a scripted transport records what was sent and replies as
 * told. Tests of plain sending use the fixture's thread pool, while the retransmission test builds
 * its own transport on a manual executor so that it can move time itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/BaseCommand.h"
#include "commands/BaseDeleteCommand.h"
#include "commands/BaseGetCommand.h"
#include "commands/BasePostCommand.h"
#include "commands/MessageInfo.h"
#include "foundation/ThreadedExecutor.h"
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

const ZUri kUrl("https://aim.zelkor.com/v1/Conversations/CH1/Messages");

// The smallest concrete post command: the base asks createPayload for the JSON, and this one hands
// back the value given at construction, so a test picks the body freely, even one that cannot be
// serialised.
class TestPost final : public BasePostCommand<MessageInfo> {
public:
    TestPost(std::weak_ptr<AbstractExecutor> executor, nlohmann::json payload)
        : BasePostCommand(std::move(executor), "Test Post", kUrl, milliseconds(90000)), payload_(std::move(payload)) {}
    nlohmann::json createPayload() const override { return payload_; }

private:
    nlohmann::json payload_;
};

std::string bodyOf(const std::shared_ptr<ZNHttpRequest>& request) {
    std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
    request->inputStream().read(body.data(), static_cast<int>(body.size()));
    return body;
}

class BaseCommandTest : public ::testing::Test {
protected:
    void TearDown() override { executor_->stop(); }

    std::shared_ptr<executors::ThreadedExecutor> executor_ = std::make_shared<executors::ThreadedExecutor>(2, "bc");
    std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>(executor_);
};

TEST_F(BaseCommandTest, PostRequestCarriesItsBodyLengthAndMutationId) {
    TestPost command(executor_, {{"body", "h\xc3\xa9llo \xe2\x82\xac"}});
    auto request = command.createRequest();
    EXPECT_EQ(request->method(), 0);
    EXPECT_EQ(request->url().toString(), kUrl.toString());
    EXPECT_EQ(request->timeout(), milliseconds(90000));
    // The 21 bytes are 9 for {"body":" then 6 for the word with its two-byte é, 1 for the space, 3
    // for the euro sign and 2 for the closing quote and brace. Counted in characters it would be
    // 18.
    const ZNHttpHeaders expected{{"Content-Length", "21"},
                                 {"Content-Type", "application/json; charset=utf-8"},
                                 {"X-Zelkor-Mutation-Id", command.getMutationId()}};
    EXPECT_EQ(request->headers(), expected);
    // Written compactly and with UTF-8 as it is: the length counts bytes.
    EXPECT_EQ(bodyOf(request), "{\"body\":\"h\xc3\xa9llo \xe2\x82\xac\"}");
}

TEST_F(BaseCommandTest, InvalidUtf8RaisesBeforeAnythingIsSent) {
    TestPost command(executor_, {{"body", "bad \xff byte"}});
    // The byte 0xff cannot occur in UTF-8, so nlohmann::json throws while writing the body. The
    // exception leaves execute itself instead of arriving through the future, and the send count
    // shows that it came before the transport was used.
    EXPECT_THROW(command.execute(transport_), nlohmann::json::type_error);
    EXPECT_EQ(transport_->sentCount(), 0u);
}

TEST_F(BaseCommandTest, GetAndDeleteRequests) {
    BaseGetCommand<MessageInfo> get(executor_, "Get", kUrl, milliseconds(1000));
    auto getRequest = get.createRequest();
    EXPECT_EQ(getRequest->method(), 1);
    EXPECT_TRUE(getRequest->headers().empty());
    EXPECT_EQ(getRequest->inputStream().size(), 0);
    EXPECT_TRUE(getRequest->inputStream().eof());
    EXPECT_EQ(getRequest->timeout(), milliseconds(1000));

    BaseDeleteCommand remove(executor_, "Delete", kUrl, milliseconds(1000));
    auto deleteRequest = remove.createRequest();
    EXPECT_EQ(deleteRequest->method(), 3);
    EXPECT_EQ(deleteRequest->headers(), (ZNHttpHeaders{{"X-Zelkor-Mutation-Id", remove.getMutationId()}}));
    EXPECT_EQ(deleteRequest->inputStream().size(), 0);
}

TEST_F(BaseCommandTest, MutationIdIsAUuidMadeOncePerCommand) {
    TestPost first(executor_, {{"body", "x"}});
    TestPost second(executor_, {{"body", "x"}});
    const std::string& id = first.getMutationId();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        // Hyphens sit at 8, 13, 18 and 23 in the 8-4-4-4-12 layout of a UUID; the other places
        // must hold lower-case hex digits.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_NE(std::string("0123456789abcdef").find(id[i]), std::string::npos) << id;
        }
    }
    // Index 14 opens the third group, where a UUID keeps its version; 4 marks a random one.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(first.getMutationId(), second.getMutationId());
    // Building the request twice must give equal headers, which fails if the id is made per
    // request instead of per command.
    EXPECT_EQ(first.createRequest()->headers(), first.createRequest()->headers());
}

TEST_F(BaseCommandTest, RetransmissionsCarryTheSameMutationId) {
    // The retry pause on a clock the test moves.
    auto manual = std::make_shared<ManualExecutor>();
    auto transport = std::make_shared<ScriptedTransport>(manual);
    transport->script(Reply::failure(7, "reconnecting"));
    transport->script(Reply::http(201, R"({"index":2})"));
    auto command = std::make_unique<TestPost>(manual, nlohmann::json{{"body", "x"}});
    const std::string id = command->getMutationId();
    ResultWaiter<BasePostCommand<MessageInfo>::Result> waiter(command->execute(transport));
    command.reset();  // the pending command does not need its object
    manual->runPending();
    // The first attempt has failed with code 7 and its resend waits on the manual clock, so the
    // count stays at one until time is advanced.
    EXPECT_EQ(transport->sentCount(), 1u);
    EXPECT_TRUE(manual->advancePastEveryDeadline());
    ASSERT_TRUE(waiter.arrived());
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->index, 2);
    const auto sent = transport->sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& record : sent) {
        EXPECT_EQ(record.headers.find("X-Zelkor-Mutation-Id")->second, id);
        EXPECT_EQ(record.body, "{\"body\":\"x\"}");
    }
}

TEST_F(BaseCommandTest, GoneTransportGivesAnAbortedResultAtOnce) {
    TestPost command(executor_, {{"body", "x"}});
    std::weak_ptr<IZNHttpTransport> gone = transport_;
    transport_.reset();
    ResultWaiter<CommandRetrier::Result> waiter(command.sendCommand(gone));
    ASSERT_TRUE(waiter.arrived());
    auto result = waiter.wait();
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Command aborted: transport is destroyed");
}

TEST_F(BaseCommandTest, CancellingTheTypedFutureCancelsTheCommand) {
    transport_->script(Reply::never());
    TestPost command(executor_, {{"body", "x"}});
    auto future = command.execute(transport_);
    ResultWaiter<BasePostCommand<MessageInfo>::Result> waiter(future);
    // Cancelling before the request has gone out would test another path, and the sending may
    // happen on a pool thread, so wait for it first.
    ASSERT_TRUE(transport_->waitForSent(1));
    future.cancel();
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, 2);
    EXPECT_EQ(result->message, "Cancelled by user");
    EXPECT_TRUE(transport_->sent()[0].cancelled);
}

}  // namespace
}  // namespace qrx
