/*
 * Checks how an update of one collection item is sent and how its reply is turned into observer
 * calls. The helper builds the same activity for each test, with data, a ttl of 30 and item index
 * 5, so the tests differ in the queued reply. Status 200 with a readable body gives one update
 * call, while another status or an unreadable body gives errors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionItemUpdateActivity.h"
#include "sync/core/collectionMetadata.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ItemUpdateActivityTest = CollectionActivityTest;

const std::string kItemUrl = kItemsUrl + "/5";

std::shared_ptr<ZSCollectionItemUpdateActivity> update(ItemUpdateActivityTest& test) {
    // The doubled braces make a JSON object, {"a":1}, not an array.
    return test.make<ZSCollectionItemUpdateActivity>(kItemUrl, ZSItemId::forIndex(5), nlohmann::json{{"a", 1}},
                                                     std::make_shared<ZSListItemMetadata>(30));
}

TEST_F(ItemUpdateActivityTest, SendsDataAndTtlAndReportsWhatWasSent) {
    // The reply carries different data, {"other":1}, so the later check can tell that the observer
    // receives the data that was sent. The expected body lists data before ttl because
    // nlohmann::json keeps object keys sorted by default.
    service->enqueue(
        Reply::respond(200, R"({"revision":"4","last_event_id":9,"data":{"other":1},)"
                            R"("date_expires":"2040-06-30T12:00:00Z"})"),
        FakeTesselService::Expected{ZNHttpMethod::POST, kItemUrl, std::string(R"({"data":{"a":1},"ttl":30})")});
    run(update(*this));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onCollectionItemUpdated");
    EXPECT_EQ(made[0].itemId, ZSItemId::forIndex(5));
    EXPECT_EQ(made[0].url, kItemUrl);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(made[0].data, (nlohmann::json{{"a", 1}}));
    EXPECT_EQ(made[0].revision, "4");
    EXPECT_EQ(made[0].lastEventId, 9);
    EXPECT_EQ(made[0].dateExpires, int64_t{2224670400});
    EXPECT_EQ(made[0].dateUpdated, std::nullopt);
}

TEST_F(ItemUpdateActivityTest, A201IsNoUpdate) {
    // The body has the members a good reply needs, so the status alone causes the error.
    service->enqueue(Reply::respond(201, R"({"revision":"4","last_event_id":9})"));
    auto activity = update(*this);
    run(activity);

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].error.status, 201);
    EXPECT_TRUE(activity->isFinished());
}

TEST_F(ItemUpdateActivityTest, AnUnreadableReplyIsReportedTwice) {
    service->enqueue(Reply::respond(200, "not json"));
    auto activity = update(*this);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    // The parsing failure is reported first as a local error, then the unhandled 200 as a service
    // error. Neither leads to a second request.
    expectError(made[0], localFailure("Failed parsing collection item update response"));
    expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
    EXPECT_EQ(service->sentCount(), 1u);
    capture.sync();
    EXPECT_TRUE(
        capture.contains("ZSCollectionItemUpdateActivity | failed parsing item json: [json.exception.parse_error"));
}

}  // namespace
}  // namespace qrx::testing
