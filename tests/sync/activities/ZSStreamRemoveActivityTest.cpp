/*
 * Checks that removing a stream sends a DELETE without a body to its url and reports success for
 * both accepted statuses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSStreamRemoveActivity.h"
#include "tests/sync/activities/StreamActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using StreamRemoveActivityTest = StreamActivityTest;

TEST_F(StreamRemoveActivityTest, SucceedsOn200Or204WithoutReadingTheBody) {
    // The body "not json" would fail any parser, so success with it shows that the body is not
    // parsed.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{204, ""}, {200, "not json"}}) {
        service->enqueue(Reply::respond(status, body),
                         FakeTesselService::Expected{ZNHttpMethod::DELETE, kStreamUrl, std::string()});
        run(make<ZSStreamRemoveActivity>(kStreamUrl));
    }
    EXPECT_EQ(calls->names(), (std::vector<std::string>{"onStreamRemoved", "onStreamRemoved"}));
}

}  // namespace
}  // namespace qrx::testing
