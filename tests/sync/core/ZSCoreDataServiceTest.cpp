/*
 * Checks how error replies from the server become error records, how activity identifiers are
 * handed out, and what happens to running activities when the service shuts down or is destroyed.
 * The parsing tests call static functions with hand-built replies and compare the result and the
 * logged warnings with table rows. The lifecycle tests push activities through a real service
 * wired to a fake transport and a test executor, then read the final state from the activity
 * itself. Whether the fake transport has been given a reply decides whether an activity can finish
 * or stays pending until it is cancelled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sync/core/ZSActivityScheduler.h"
#include "sync/core/ZSCoreDataService.h"
#include "sync/core/ZSRegistry.h"
#include "sync/core/ZSServiceProvider.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/sync/core/TestActivity.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using testing::LogCapture;
using testing::ScopedLogger;
using testing::TestActivity;

// Counted in the captured log, so it has to match the text that the parser writes.
const char kParseWarning[] = "Failed to parse server answer: ";

// A null body yields a reply with no payload at all, while "" yields a payload that is empty. The
// cases depend on the difference: the empty payload is expected to log a parse warning, the absent
// one is not.
std::shared_ptr<ZNHttpResponse> reply(int status, const char* body) {
    std::shared_ptr<IZNPayload> payload = body ? makeStringPayload(body) : nullptr;
    return std::make_shared<ZNHttpResponse>(IZNHttpResponse(status, "", {}), payload);
}

// One reply and the record expected from it. The status is expected back unchanged, while code and
// message may come from the body or from fallbacks.
struct ErrorCase {
    int status;
    const char* body;  // null: no body payload
    int32_t code;
    std::string message;
    bool warns;
};

// Found by GoogleTest through argument-dependent lookup when it prints a parameter. The cut at 60
// characters keeps the deeply nested body, over 600 characters long, from flooding the output.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.status << " " << (c.body ? std::string(c.body).substr(0, 60) : "(no body)");
}

class ParseServerErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseServerErrorTest, DecodesTheReply) {
    const ErrorCase& c = GetParam();
    LogCapture capture;
    ScopedLogger logger(0);
    const ZErrorInfo error = ZSCoreDataService::parseServerError(reply(c.status, c.body));
    capture.sync();
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.cause, nullptr);
    // A reply outside 2xx is never mistaken for a success.
    EXPECT_FALSE(error.isSuccessful());
    // The exact count also catches a warning logged twice for one reply.
    EXPECT_EQ(capture.linesContaining(kParseWarning).size(), c.warns ? 1u : 0u);
}

// A body nested deeper than any reader should walk, around a readable record.
const char* deepBody() {
    // Static because ErrorCase keeps only the pointer: the text must outlive this call and still
    // be there when the tests run.
    static const std::string body =
        R"({"code":5,"message":"m","more":)" + std::string(300, '[') + std::string(300, ']') + "}";
    return body.c_str();
}

// A record is accepted or rejected as a whole. With status 403, code 1 and message 7, the
// unreadable message discards the good code too, so the result is code 403 with the standard text.
// A readable code of 0 is replaced by the status, or by 1 if the status is also 0, while its
// message is kept even when empty. A boolean true reads as 1, but a quoted number is rejected, as
// is text after the closing brace.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseServerErrorTest,
    ::testing::Values(
        ErrorCase{404, R"({"code":54007,"message":"Document not found","more":[1,2]})", 54007, "Document not found",
                  false},
        // Without a code of the service's, the status stands in for it.
        ErrorCase{409, "", 409, "Resource with given name or index exists already", true},
        ErrorCase{503, nullptr, 503, "Tessel service is temporarily unavailable", false},
        ErrorCase{418, R"({"code":"54007","message":"x"})", 418, "Unknown service error", true},
        ErrorCase{400, R"({"code":true,"message":"flag"})", 1, "flag", false},
        ErrorCase{401, R"({"message":"no code"})", 401, "Provided grant token is not authentic or has expired", true},
        ErrorCase{403, R"({"code":1,"message":7})", 403, "Access to resource with provided grant token is forbidden",
                  true},
        ErrorCase{429, "[1,2]", 429,
                  "Request was rate limited due to too many requests. User must back off and retry later", true},
        ErrorCase{502, "{", 502, "Tessel service is temporarily unavailable due to bad gateway", true},
        ErrorCase{504, R"({"code":7,"message":"m"}x)", 504,
                  "Tessel service is temporarily unavailable due to gateway timeout", true},
        ErrorCase{500, deepBody(), 500, "Unknown service error", true},
        // A code outside 32 bits is unreadable, not wrapped (4294967496 would be
        // 200) nor converted out of range.
        ErrorCase{500, R"({"code":4294967496,"message":"x"})", 500, "Unknown service error", true},
        ErrorCase{500, R"({"code":3e31,"message":"x"})", 500, "Unknown service error", true},
        ErrorCase{500, R"({"code":-4e66,"message":"x"})", 500, "Unknown service error", true},
        // Members other than "code" and "message" are not read, whatever they claim.
        ErrorCase{500, R"({"code":0,"message":"","status":200})", 500, "", false},
        ErrorCase{503, R"({"status":3e31,"statusCode":4e66})", 503, "Tessel service is temporarily unavailable", true},
        // A reply frame without "http_status" has status 0: code 0 would make the
        // record pass as a success.
        ErrorCase{0, "<html>bad gateway</html>", 1, "Unknown service error", true},
        ErrorCase{0, nullptr, 1, "Unknown service error", false},
        ErrorCase{0, R"({"code":0,"message":"fine"})", 1, "fine", false},
        ErrorCase{0, R"({"code":54007,"message":"gone"})", 54007, "gone", false}));

// Statuses without a text of their own share the generic message, including 500, the success
// status 200 and values that are not HTTP statuses, such as 0 and -1.
TEST(StatusMessageTest, Table) {
    const std::vector<std::pair<int, std::string>> table = {
        {400, "Malformed request, data or parameters are invalid"},
        {401, "Provided grant token is not authentic or has expired"},
        {403, "Access to resource with provided grant token is forbidden"},
        {404, "Requested resource was not found"},
        {409, "Resource with given name or index exists already"},
        {412, "Precondition failed, optimistic concurrency error"},
        {413, "Supplied payload size is too large to fit the storage"},
        {429, "Request was rate limited due to too many requests. User must back off and retry later"},
        {502, "Tessel service is temporarily unavailable due to bad gateway"},
        {503, "Tessel service is temporarily unavailable"},
        {504, "Tessel service is temporarily unavailable due to gateway timeout"},
        {0, "Unknown service error"},
        {200, "Unknown service error"},
        {418, "Unknown service error"},
        {500, "Unknown service error"},
        {-1, "Unknown service error"},
    };
    // The status is streamed so that a failure names its row.
    for (const auto& [status, message] : table) EXPECT_EQ(ZSCoreDataService::statusMessage(status), message) << status;
}

// GoogleTest builds a new fixture for each test, so identifiers start again from 1 every time.
class ZSCoreDataServiceRunTest : public ::testing::Test {
protected:
    // Workers may hold the last reference to an activity; stop them here so the
    // executor is never released on one of its own threads.
    void TearDown() override { executor->stop(); }
    // Each call uses up one identifier from the service and ties the activity to that service's
    // scheduler.
    std::shared_ptr<TestActivity> makeActivity() {
        return std::make_shared<TestActivity>(data->getScheduler(), executor, data->nextActivityId());
    }

    std::shared_ptr<testing::RecordingExecutor> executor = std::make_shared<testing::RecordingExecutor>(4);
    std::shared_ptr<testing::FakeTesselService> service = std::make_shared<testing::FakeTesselService>(executor);
    std::shared_ptr<ZSRegistry> registry = std::make_shared<ZSRegistry>();
    // Declared last because members are initialised in declaration order and this one reads the
    // executor, the service and the registry.
    std::shared_ptr<ZSCoreDataService> data = std::make_shared<ZSCoreDataService>(
        std::make_shared<ZSServiceProvider>(executor, std::make_shared<testing::FakeConfiguration>(), service),
        registry);
};

TEST_F(ZSCoreDataServiceRunTest, HandsOutItsPartsAndIdentifiersFromOne) {
    EXPECT_EQ(data->getRegistry(), registry);
    ASSERT_NE(data->getScheduler(), nullptr);
    // The executor and the transport come back as weak references, so they must be locked before
    // comparison; the fixture's own pointers keep both alive.
    EXPECT_EQ(data->getExecutor().lock(), executor);
    EXPECT_EQ(data->getScheduler()->getTransport().lock(), service);
    EXPECT_EQ(data->nextActivityId(), 1);
    EXPECT_EQ(data->nextActivityId(), 2);
    EXPECT_EQ(data->nextActivityId(), 3);
}

TEST_F(ZSCoreDataServiceRunTest, IdentifiersAreUniqueAcrossThreads) {
    constexpr int kThreads = 3;
    std::vector<int> ids(kThreads);
    std::vector<std::thread> threads;
    // Every thread writes only its own preallocated slot, so the vector needs no lock, and the
    // joins make the values visible before they are read.
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { ids[i] = data->nextActivityId(); });
    for (auto& thread : threads) thread.join();
    // Comparing sets ignores which thread got which number, yet a duplicate would shrink the set
    // and a gap would change its members.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), (std::set<int>{1, 2, 3}));
}

TEST_F(ZSCoreDataServiceRunTest, ExecutedActivitiesRunAndShutdownReportsThemFinished) {
    // Set before anything is executed, so that both sends find an answer and the activities can
    // succeed.
    service->setDefaultReply(testing::FakeTesselService::Reply::respond(201, "{}"));
    auto first = makeActivity();
    auto second = makeActivity();
    data->execute(first);
    data->execute(second);
    // The result counts activities that were still unfinished: 0 here, 1 in the test where no
    // reply arrives.
    EXPECT_EQ(data->shutdown(10000), 0);
    EXPECT_EQ(first->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(second->getState(), ZSCoreDataActivity::kSucceeded);
    // Still served after shutdown.
    auto later = makeActivity();
    data->execute(later);
    ASSERT_TRUE(later->successes.waitFor(1));
}

TEST_F(ZSCoreDataServiceRunTest, ShutdownCancelsWhatDoesNotFinish) {
    auto stuck = makeActivity();
    data->execute(stuck);
    // Waiting for the send ensures that shutdown meets an activity already in flight, not one
    // still queued.
    ASSERT_TRUE(service->waitForSent(1));
    EXPECT_EQ(data->shutdown(10), 1);
    EXPECT_EQ(stuck->getState(), ZSCoreDataActivity::kCancelled);
}

// Builds its own objects instead of using the fixture, because it needs a manually driven executor
// and must drop the service midway.
TEST(ZSCoreDataServiceDestructionTest, DestructionLogsAndCancelsTheUnfinished) {
    LogCapture capture;
    ScopedLogger logger(2);
    // The send runs on the test's thread: no worker holds the scheduler when the service goes.
    auto executor = std::make_shared<testing::ManualExecutor>();
    auto service = std::make_shared<testing::FakeTesselService>(executor);
    auto data = std::make_shared<ZSCoreDataService>(
        std::make_shared<ZSServiceProvider>(executor, std::make_shared<testing::FakeConfiguration>(), service),
        std::make_shared<ZSRegistry>());
    auto stuck = std::make_shared<TestActivity>(data->getScheduler(), executor, data->nextActivityId());
    data->execute(stuck);
    // Nothing is sent until the pending work is run here; the check that follows proves there is a
    // request to cancel.
    executor->runPending();
    ASSERT_EQ(service->sentCount(), 1u);
    // Releases the test's only reference to the service, so the destructor's effects can be
    // checked straight away without waiting.
    data.reset();
    EXPECT_EQ(stuck->getState(), ZSCoreDataActivity::kCancelled);
    // The cancellation has to reach the transport as well as change the activity's state.
    EXPECT_EQ(service->cancelCount(), 1u);
    capture.sync();
    EXPECT_TRUE(capture.contains("CoreDataService | destructed"));
}

}  // namespace
}  // namespace qrx
