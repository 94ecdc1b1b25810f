/*
 * Checks that removing a collection sends a DELETE to its URL and is judged by status alone, and
 * that a URL which does not parse is reported as a crafting failure before a request goes out.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sync/activities/ZSCollectionRemoveActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using CollectionRemoveActivityTest = CollectionActivityTest;

TEST_F(CollectionRemoveActivityTest, SucceedsOn200Or204WithoutReadingTheBody) {
    // Both statuses count as success. The text sent with the 200 is not valid JSON, so reading it
    // would turn the second pass into an error.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{204, ""}, {200, "not json"}}) {
        service->enqueue(Reply::respond(status, body),
                         FakeTesselService::Expected{ZNHttpMethod::DELETE, kListUrl, std::string()});
        run(make<ZSCollectionRemoveActivity>(kListUrl));
    }
    EXPECT_EQ(calls->names(), (std::vector<std::string>{"onCollectionRemoved", "onCollectionRemoved"}));
}

TEST_F(CollectionRemoveActivityTest, AnAddressThatDoesNotParseFailsTheCrafting) {
    // The text https: has a scheme but no host, so no request can be made from it.
    for (const std::string url : {"", "https:"}) run(make<ZSCollectionRemoveActivity>(url));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed crafting collection remove request"));
    EXPECT_EQ(service->sentCount(), 0u);
}

}  // namespace
}  // namespace qrx::testing
