#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentMutateActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using MutateActivityTest = DocumentActivityTest;

const FakeTesselService::Expected kMutation{ZNHttpMethod::POST, kDocumentUrl, std::string(R"({"data":{"n":2}})")};

std::shared_ptr<ZSDocumentMutateActivity> mutation(MutateActivityTest& test) {
    return test.make<ZSDocumentMutateActivity>(kDocumentUrl, nlohmann::json{{"n", 2}},
                                               std::make_shared<ZSObjectMetadata>(-1), "abc");
}

TEST_F(MutateActivityTest, SendsTheRevisionInIfMatchAndReportsWhatWasSent) {
    service->enqueue(
        Reply::respond(200, R"({"revision":"abd","last_event_id":6,"date_updated":"2020-01-02T03:04:05Z"})"),
        kMutation);
    run(mutation(*this));

    const auto sent = service->sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].headers.count("If-Match"), 1u);
    EXPECT_EQ(sent[0].headers.find("If-Match")->second, "\"abc\"");
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onMutationSucceeded");
    EXPECT_EQ(made[0].data, (nlohmann::json{{"n", 2}}));
    EXPECT_EQ(made[0].revision, "abd");
    EXPECT_EQ(made[0].lastEventId, 6);
    EXPECT_EQ(made[0].dateUpdated, int64_t{1577934245});
}

TEST_F(MutateActivityTest, AnAcceptedReplyWithoutRevisionIsUnreadable) {
    service->enqueue(Reply::respond(200, R"({"last_event_id":6})"), kMutation);
    run(mutation(*this));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed processing document mutation response"));
    expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
    capture.sync();
    EXPECT_TRUE(
        capture.contains("ZSDocumentMutateActivity | Failed to parse response: [json.exception.out_of_range.403]"));
}

}  // namespace
}  // namespace qrx::testing
