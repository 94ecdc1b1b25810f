/*
 * Checks the creation of a document: the body sent, the calls after a 201, and the failures on
 * either side of the request. The body holds only members that were given. From the reply come the
 * sid, URL, revision, event id and dates, while the unique name and data reported to the observer
 * are those of the request. The registry is told before the observer. Crafting failures send
 * nothing, and an unreadable reply is reported without sending the creation again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentCreateActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;

// The data and unique_name here differ from what the tests send, so a mix-up of request and reply
// values would show. The 250 milliseconds are dropped when the date is read, which gives
// 1577934245.
const std::string kCreated = R"({"sid":"ET1","url":")" + kDocumentUrl +
                             R"(","revision":"1","last_event_id":3,"date_expires":"2040-06-30T12:00:00Z",)"
                             R"("date_updated":"2020-01-02T03:04:05.250Z","data":{"other":true},"unique_name":"x"})";

using CreateActivityTest = DocumentActivityTest;

// One set of constructor arguments and the exact body text expected from it.
struct BodyCase {
    // A null value means no data, and the member is then left out of the body.
    nlohmann::json data;
    optional<std::string> uniqueName;
    optional<std::string> purpose;
    std::shared_ptr<ZSObjectMetadata> metadata;
    std::string body;
};

TEST_F(CreateActivityTest, BodiesCarryOnlyWhatWasGiven) {
    const std::vector<BodyCase> cases = {
        {nlohmann::json(), std::nullopt, std::nullopt, nullptr, "{}"},
        {nlohmann::json(), std::nullopt, std::nullopt, std::make_shared<ZSObjectMetadata>(-1), "{}"},
        {nlohmann::json(), std::nullopt, std::nullopt, std::make_shared<ZSObjectMetadata>(0), R"({"ttl":0})"},
        {nlohmann::json{{"a", 1}}, std::string("doc"), std::string("chat"), std::make_shared<ZSObjectMetadata>(60),
         R"({"data":{"a":1},"purpose":"chat","ttl":60,"unique_name":"doc"})"},
        {nlohmann::json("\xc3\xa9t\xc3\xa9"), std::nullopt, std::nullopt, nullptr, "{\"data\":\"\xc3\xa9t\xc3\xa9\"}"},
    };
    for (const BodyCase& c : cases) {
        service->enqueue(Reply::respond(201, kCreated),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kDocumentsUrl, c.body});
        auto activity = make<ZSDocumentCreateActivity>(c.data, c.uniqueName, c.purpose, c.metadata);
        run(activity);
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << c.body;
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

TEST_F(CreateActivityTest, InvalidUtf8FailsTheCraftingAndSendsNothing) {
    // The byte 0xff cannot occur in UTF-8. The value can be stored in a JSON object, but writing
    // it out as text throws, so the failure comes while the body is being built.
    auto activity =
        make<ZSDocumentCreateActivity>(nlohmann::json{{"a", 1}}, std::string("bad\xff"), std::nullopt, nullptr);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    expectError(made[0], localFailure("Failed crafting document create request"));
    EXPECT_EQ(service->sentCount(), 0u);
    EXPECT_TRUE(activity->isFinished());
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSDocumentCreateActivity | aborted, exception: [json.exception.type_error.316]"));
}

TEST_F(CreateActivityTest, AGoneContextFailsTheCrafting) {
    auto activity = make<ZSDocumentCreateActivity>(nlohmann::json(), std::nullopt, std::nullopt, nullptr);
    // With the context gone the configuration cannot be read. The resulting exception is caught
    // during crafting and gives the same error as a bad body.
    context.reset();
    run(activity);

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    expectError(made[0], localFailure("Failed crafting document create request"));
    EXPECT_EQ(service->sentCount(), 0u);
    capture.sync();
    EXPECT_TRUE(capture.contains("aborted, exception: getConfiguration() failed, _context is null"));
}

TEST_F(CreateActivityTest, TheRegistryLearnsTheSidAndTheObserverGetsWhatWasSent) {
    service->enqueue(Reply::respond(201, kCreated));
    auto activity =
        make<ZSDocumentCreateActivity>(nlohmann::json{{"mine", 1}}, std::string("doc"), std::nullopt, nullptr);
    run(activity);

    const auto made = calls->calls();
    // The registry learns the new sid first, then the observer hears that the document is open.
    ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityCreated", "onDocumentOpened"}));
    EXPECT_EQ(made[0].activityId, kActivityId);
    EXPECT_EQ(made[0].sid, "ET1");
    const ActivityCall& opened = made[1];
    EXPECT_EQ(opened.activityId, kActivityId);
    EXPECT_EQ(opened.sid, "ET1");
    // The name comes from the request; the reply said x.
    EXPECT_EQ(opened.uniqueName, std::string("doc"));
    EXPECT_EQ(opened.url, kDocumentUrl);
    EXPECT_EQ(opened.revision, "1");
    EXPECT_EQ(opened.lastEventId, 3);
    EXPECT_EQ(opened.dateExpires, int64_t{2224670400});
    EXPECT_EQ(opened.dateUpdated, int64_t{1577934245});
    // The data is also the caller's own, not the {"other":true} of the reply.
    EXPECT_EQ(opened.data, (nlohmann::json{{"mine", 1}}));
}

TEST_F(CreateActivityTest, WithoutAUniqueNameTheObserverGetsNone) {
    service->enqueue(Reply::respond(201, kCreated));
    run(make<ZSDocumentCreateActivity>(nlohmann::json(), std::nullopt, std::nullopt, nullptr));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    // The reply still names x, yet the observer gets no name because none was requested.
    EXPECT_EQ(made[1].uniqueName, std::nullopt);
    EXPECT_EQ(made[1].data, nlohmann::json());
}

TEST_F(CreateActivityTest, AnUnreadableAcceptedReplyIsReportedTwiceAndNeverSentAgain) {
    // The reply lacks its url, so reading fails even though the service accepted the creation.
    service->enqueue(Reply::respond(201, R"({"sid":"ET1","revision":"1","last_event_id":3})"));
    // A good reply stands ready for a second request, so a retry would appear as a successful
    // creation and a sent count of 2.
    service->setDefaultReply(Reply::respond(201, kCreated));
    auto activity = make<ZSDocumentCreateActivity>(nlohmann::json(), std::nullopt, std::nullopt, nullptr);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed parsing document create response"));
    // The second error carries the status 201, which tells the observer that the service did
    // answer the request.
    expectError(made[1], ZErrorInfo(201, 0, "Unknown service error"));
    EXPECT_EQ(service->sentCount(), 1u);
    capture.sync();
    EXPECT_TRUE(
        capture.contains("ZSDocumentCreateActivity | failed parsing response: [json.exception.out_of_range.403]"));
}

}  // namespace
}  // namespace qrx::testing
