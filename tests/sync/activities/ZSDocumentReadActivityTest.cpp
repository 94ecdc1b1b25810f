/*
 * Reads a document by its address and checks that the members of the reply reach onDocumentRead,
 * or that a reply without a sid ends in errors and no second request.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentReadActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ReadActivityTest = DocumentActivityTest;

// The data may be an array, and the reply needs no url, unlike the one to an open. The absent
// date_updated is reported as an empty optional.
TEST_F(ReadActivityTest, PassesOnTheDataOfTheReply) {
    service->enqueue(Reply::respond(200, R"({"sid":"ET1","revision":"5","last_event_id":8,"data":[1,2],)"
                                         R"("date_expires":"2020-01-02T03:04:05Z"})"),
                     FakeTesselService::Expected{ZNHttpMethod::GET, kDocumentUrl, std::string()});
    run(make<ZSDocumentReadActivity>(kDocumentUrl));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onDocumentRead");
    EXPECT_EQ(made[0].data, nlohmann::json::parse("[1,2]"));
    EXPECT_EQ(made[0].revision, "5");
    EXPECT_EQ(made[0].lastEventId, 8);
    EXPECT_EQ(made[0].dateExpires, int64_t{1577934245});
    EXPECT_EQ(made[0].dateUpdated, std::nullopt);
}

// Only the sid is missing compared with a readable reply. Retries are run as well, so the single
// request shows that none was asked for.
TEST_F(ReadActivityTest, AReplyWithoutSidIsUnreadable) {
    service->enqueue(Reply::respond(200, R"({"revision":"5","last_event_id":8,"data":{}})"));
    auto activity = make<ZSDocumentReadActivity>(kDocumentUrl);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed parsing document fetch response"));
    expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
    EXPECT_EQ(service->sentCount(), 1u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSDocumentReadActivity | Failed to parse server response: [json.exception"));
}

}  // namespace
}  // namespace qrx::testing
