/*
 * Runs stream-create activities against a fake service and checks the request body, the reported
 * calls and how many requests go out. A test queues a reply with enqueue, builds the activity with
 * make and drives it with run. The recording observer and registry write to one shared log, calls,
 * which therefore also shows the order between them. The failure tests call runRetries as well, so
 * that a resend would show up in sentCount.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSStreamCreateActivity.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using StreamCreateActivityTest = StreamActivityTest;

// The reply names the stream "other", a name that is not sent by the tests here, so a name taken
// from the reply can be told from one taken from the request.
const std::string kCreated = R"({"sid":"TO1","url":")" + kStreamUrl + R"(","links":{"messages":")" + kMessagesUrl +
                             R"("},"date_expires":"2040-06-30T12:00:00Z","unique_name":"other"})";

TEST_F(StreamCreateActivityTest, SendsOnlyTheUniqueNameAndTheTtl) {
    // A ttl of -1 is left out of the body just as missing metadata is, while 0 counts as a set
    // value and is sent as "ttl":0.
    const std::vector<std::tuple<optional<std::string>, std::shared_ptr<ZSObjectMetadata>, std::string>> cases = {
        {std::nullopt, nullptr, "{}"},
        {std::nullopt, std::make_shared<ZSObjectMetadata>(-1), "{}"},
        {std::nullopt, std::make_shared<ZSObjectMetadata>(0), R"({"ttl":0})"},
        {std::string("n"), std::make_shared<ZSObjectMetadata>(3600), R"({"ttl":3600,"unique_name":"n"})"},
    };
    for (const auto& [uniqueName, metadata, body] : cases) {
        service->enqueue(Reply::respond(201, kCreated),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kStreamsUrl, body});
        auto activity = make<ZSStreamCreateActivity>(uniqueName, metadata);
        run(activity);
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << body;
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

TEST_F(StreamCreateActivityTest, TheRegistryLearnsTheSidAndTheObserverGetsTheNameThatWasSent) {
    service->enqueue(Reply::respond(201, kCreated));
    run(make<ZSStreamCreateActivity>(std::string("mine"), nullptr));

    ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityCreated", "onStreamOpened"}));
    const auto made = calls->calls();
    EXPECT_EQ(made[0].sid, "TO1");
    const ActivityCall& opened = made[1];
    EXPECT_EQ(opened.activityId, kActivityId);
    EXPECT_EQ(opened.sid, "TO1");
    // The request said "mine" and the reply "other"; the observer must get the one from the
    // request.
    EXPECT_EQ(opened.uniqueName, std::string("mine"));
    EXPECT_EQ(opened.url, kStreamUrl);
    EXPECT_EQ(observer->messagesUrls, std::vector<std::string>{kMessagesUrl});
    // The reply's 2040-06-30T12:00:00Z lies 25748 days and 12 hours after the epoch: 25748 * 86400
    // + 43200 = 2224670400 seconds.
    EXPECT_EQ(opened.dateExpires, int64_t{2224670400});
}

// The reply still carries "other", so nullopt here proves that the reply's name is not used as a
// fallback.
TEST_F(StreamCreateActivityTest, WithoutAUniqueNameTheObserverGetsNone) {
    service->enqueue(Reply::respond(201, kCreated));
    run(make<ZSStreamCreateActivity>(std::nullopt, nullptr));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].uniqueName, std::nullopt);
}

// The stream exists once the service answered 201: no unreadable reply sends
// the create again.
TEST_F(StreamCreateActivityTest, AnUnreadableAcceptedReplyIsReportedTwiceAndNeverSentAgain) {
    // In order: no links, links without messages, messages as a number, links as a string, no sid,
    // no url, a numeric date_expires, and text that is not JSON.
    const std::vector<std::string> replies = {
        R"({"sid":"TO1","url":"u"})",
        R"({"sid":"TO1","url":"u","links":{}})",
        R"({"sid":"TO1","url":"u","links":{"messages":7}})",
        R"({"sid":"TO1","url":"u","links":"m"})",
        R"({"url":"u","links":{"messages":"m"}})",
        R"({"sid":"TO1","links":{"messages":"m"}})",
        R"({"sid":"TO1","url":"u","links":{"messages":"m"},"date_expires":5})",
        "not json",
    };
    // A resend would get this readable reply and succeed, adding calls and raising sentCount, so
    // it could not pass unnoticed.
    service->setDefaultReply(Reply::respond(201, kCreated));
    for (const std::string& reply : replies) {
        // The observer and the registry take the log when they are built, so both are rebuilt with
        // it; otherwise the count of two below would include earlier rounds.
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        registry = std::make_shared<RecordingRegistry>(calls);
        service->enqueue(Reply::respond(201, reply));
        auto activity = make<ZSStreamCreateActivity>(std::nullopt, nullptr);
        run(activity);
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 2u) << reply;
        // The activity's own parse failure comes first, then a second error that carries the HTTP
        // status 201.
        expectError(made[0], localFailure("Failed parsing stream create response"));
        expectError(made[1], ZErrorInfo(201, 0, "Unknown service error"));
        EXPECT_TRUE(activity->isFinished()) << reply;
    }
    EXPECT_EQ(service->sentCount(), replies.size());
    capture.sync();
    // The JSON library raises out_of_range.403 for a missing key, as in the replies without sid,
    // url or links.
    EXPECT_TRUE(
        capture.contains("ZSStreamCreateActivity | failed parsing response: [json.exception.out_of_range.403]"));
}

TEST_F(StreamCreateActivityTest, CraftingFailuresSendNothing) {
    // The byte 0xFF cannot occur in UTF-8, so serializing the body throws before there is a
    // request to send.
    auto invalid = make<ZSStreamCreateActivity>(std::string("bad\xff"), nullptr);
    run(invalid);
    auto orphan = make<ZSStreamCreateActivity>(std::nullopt, nullptr);
    // The context goes away only after the activity is built, so the failure arises while the
    // request is being crafted.
    context.reset();
    run(orphan);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed crafting stream create request"));
    expectError(made[1], localFailure("Failed crafting stream create request"));
    EXPECT_EQ(service->sentCount(), 0u);
    capture.sync();
    // The observer got the same text for both failures; only the log tells the serialization error
    // from the missing context.
    EXPECT_TRUE(capture.contains("ZSStreamCreateActivity | aborted, exception: [json.exception.type_error.316]"));
    EXPECT_TRUE(capture.contains("aborted, exception: getConfiguration() failed, _context is null"));
}

}  // namespace
}  // namespace qrx::testing
