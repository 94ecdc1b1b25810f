/*
 * Checks the activity that opens an existing stream by an id: how the id becomes a path, which
 * fields of the reply reach the registry and observer, and how failures are reported. Each test
 * queues replies, runs the activity and reads the shared call log. Tests that loop and inspect
 * calls start each round with a new log and new recorders, so counts and indexes hold for one
 * round only.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSStreamOpenActivity.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using StreamOpenActivityTest = StreamActivityTest;

// The extra text lands after the links object and before the final brace, so it must be empty or
// start with a comma, such as ,"unique_name":"chat".
std::string openedReply(const std::string& extra = {}) {
    return R"({"sid":"TO1","url":")" + kStreamUrl + R"(","links":{"messages":")" + kMessagesUrl + R"("})" + extra + "}";
}

TEST_F(StreamOpenActivityTest, TheIdIsOnePercentEncodedSegment) {
    // The slash in "a/b" has to become %2F; left as it is, it would split the id into two path
    // segments and address another resource.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TO1", "/TO1"},
        {"my stream", "/my%20stream"},
        {"a/b", "/a%2Fb"},
    };
    for (const auto& [id, path] : cases) {
        service->enqueue(Reply::respond(200, openedReply()),
                         FakeTesselService::Expected{ZNHttpMethod::GET, kStreamsUrl + path, ""});
        run(make<ZSStreamOpenActivity>(id));
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

TEST_F(StreamOpenActivityTest, TheUniqueNameComesFromTheReply) {
    // The activity is given "chat" in each round, yet the name is reported only when the reply has
    // it; null and a missing key both give no name.
    const std::vector<std::pair<std::string, optional<std::string>>> cases = {
        {R"(,"unique_name":"chat")", std::string("chat")},
        {R"(,"unique_name":null)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [extra, uniqueName] : cases) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        registry = std::make_shared<RecordingRegistry>(calls);
        // An explicit null for date_expires is accepted too and yields no date, as the last check
        // of the loop shows.
        service->enqueue(Reply::respond(200, openedReply(extra + R"(,"date_expires":null)")));
        run(make<ZSStreamOpenActivity>("chat"));

        ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityOpened", "onStreamOpened"})) << extra;
        const auto made = calls->calls();
        EXPECT_EQ(made[0].sid, "TO1");
        EXPECT_EQ(made[1].sid, "TO1");
        EXPECT_EQ(made[1].uniqueName, uniqueName) << extra;
        EXPECT_EQ(made[1].url, kStreamUrl);
        EXPECT_EQ(observer->messagesUrls, std::vector<std::string>{kMessagesUrl});
        EXPECT_EQ(made[1].dateExpires, std::nullopt);
    }
}

TEST_F(StreamOpenActivityTest, AReplyWithoutMessagesLinkIsUnreadable) {
    // The first reply has links but no messages entry; the second has no links at all, and its
    // unique_name is a number.
    for (const std::string reply :
         {R"({"sid":"TO1","url":"u","links":{"items":"i"}})", R"({"sid":"TO1","url":"u","unique_name":5})"}) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(200, reply));
        auto activity = make<ZSStreamOpenActivity>("TO1");
        run(activity);
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 2u) << reply;
        // As with create, a local parse failure is followed by a second error with the HTTP
        // status, here 200.
        expectError(made[0], localFailure("Failed parsing stream open response"));
        expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
        EXPECT_TRUE(activity->isFinished());
    }
    EXPECT_EQ(service->sentCount(), 2u);
    capture.sync();
    // The parse failure reaches the observer, but no line with this text may appear in the log.
    EXPECT_FALSE(capture.contains("failed parsing"));
}

TEST_F(StreamOpenActivityTest, AGoneContextReportsTheExceptionItself) {
    auto activity = make<ZSStreamOpenActivity>("TO1");
    // The activity must be built before the context is dropped, so that it meets the missing
    // context when it runs.
    context.reset();
    run(activity);

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    // The observer gets the exception's own text here, not a general message about crafting the
    // request.
    expectError(made[0], localFailure("getConfiguration() failed, _context is null"));
    EXPECT_EQ(service->sentCount(), 0u);
}

}  // namespace
}  // namespace qrx::testing
