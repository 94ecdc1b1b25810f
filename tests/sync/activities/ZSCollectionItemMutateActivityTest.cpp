/*
 * Mutates one map item through a fake service and checks how the activity reports it. Both tests
 * run the same mutation and differ only in the reply: with a revision it gives one success call
 * naming the item, without one it gives two errors. The first error is local, the second carries
 * the reply's status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionItemMutateActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ItemMutateActivityTest = CollectionActivityTest;

const std::string kItemUrl = kItemsUrl + "/k";
// The body holds only the data; the text "abc" passed to the activity does not appear in it.
const FakeTesselService::Expected kMutation{ZNHttpMethod::POST, kItemUrl, std::string(R"({"data":{"n":2}})")};

// A free function can't reach the fixture's make on its own, so the running test passes itself in.
std::shared_ptr<ZSCollectionItemMutateActivity> mutation(ItemMutateActivityTest& test) {
    return test.make<ZSCollectionItemMutateActivity>(kItemUrl, ZSItemId::forKey("k"), nlohmann::json{{"n", 2}}, nullptr,
                                                     "abc");
}

TEST_F(ItemMutateActivityTest, TheReportNamesTheMutatedItem) {
    service->enqueue(Reply::respond(200, R"({"revision":"abd","last_event_id":6})"), kMutation);
    run(mutation(*this));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onMutationSucceeded");
    // The reply names neither key nor address, so both come from the activity's own arguments.
    EXPECT_EQ(made[0].itemId, ZSItemId::forKey("k"));
    EXPECT_EQ(made[0].url, kItemUrl);
}

TEST_F(ItemMutateActivityTest, AnAcceptedReplyWithoutRevisionIsUnreadable) {
    // Only the revision is missing, which makes the JSON library throw its missing key error.
    service->enqueue(Reply::respond(200, R"({"last_event_id":6})"), kMutation);
    run(mutation(*this));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed processing collection item mutation response"));
    expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
    capture.sync();
    EXPECT_TRUE(capture.contains(
        "ZSCollectionItemMutateActivity | failed parsing item json: [json.exception.out_of_range.403]"));
}

}  // namespace
}  // namespace qrx::testing
