/*
 * Removes documents and checks that the status alone decides success, and that a malformed address
 * fails before anything is sent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentRemoveActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using RemoveActivityTest = DocumentActivityTest;

// The text "not json" would fail any parse, so success with status 200 shows that the body is left
// alone.
TEST_F(RemoveActivityTest, SucceedsOn200Or204WithoutReadingTheBody) {
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{204, ""}, {200, "not json"}}) {
        service->enqueue(Reply::respond(status, body),
                         FakeTesselService::Expected{ZNHttpMethod::DELETE, kDocumentUrl, std::string()});
        run(make<ZSDocumentRemoveActivity>(kDocumentUrl));
    }
    EXPECT_EQ(calls->names(), (std::vector<std::string>{"onDocumentRemoved", "onDocumentRemoved"}));
}

// One address is empty and the other has a scheme but no host. Each run adds one local error,
// hence two in all.
TEST_F(RemoveActivityTest, AnAddressThatDoesNotParseFailsTheCrafting) {
    for (const std::string url : {"", "https:"}) {
        run(make<ZSDocumentRemoveActivity>(url));
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed crafting document remove request"));
    EXPECT_EQ(service->sentCount(), 0u);
}

}  // namespace
}  // namespace qrx::testing
