/*
 * Runs the document mutation against a 200 reply that lacks a revision and checks that it ends in
 * two reported errors, the local one first and the service's own second.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentMutateActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using MutateActivityTest = DocumentActivityTest;

// The body holds the data alone: the ZSObjectMetadata(-1) handed over below adds no ttl member.
const FakeTesselService::Expected kMutation{ZNHttpMethod::POST, kDocumentUrl, std::string(R"({"data":{"n":2}})")};

std::shared_ptr<ZSDocumentMutateActivity> mutation(MutateActivityTest& test) {
    return test.make<ZSDocumentMutateActivity>(kDocumentUrl, nlohmann::json{{"n", 2}},
                                               std::make_shared<ZSObjectMetadata>(-1), "abc");
}

TEST_F(MutateActivityTest, AnAcceptedReplyWithoutRevisionIsUnreadable) {
    // last_event_id is present, so the missing revision alone makes the reply unreadable; error
    // 403 in the log is the JSON library's missing-key error.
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
