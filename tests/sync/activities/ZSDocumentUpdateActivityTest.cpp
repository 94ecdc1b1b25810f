/*
 * Updates a document and checks what is sent, what is reported and what happens after an
 * unreadable reply. Unlike open and read, an update answers such a reply with another request and
 * reports nothing until one can be read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/activities/ZSDocumentUpdateActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using UpdateActivityTest = DocumentActivityTest;

// The ttl comes from the ZSObjectMetadata(30) passed below. The same body is expected for all
// three attempts.
const FakeTesselService::Expected kUpdate{ZNHttpMethod::POST, kDocumentUrl,
                                          std::string(R"({"data":{"a":2},"ttl":30})")};

// The first reply is not JSON (error 101), the second lacks last_event_id (error 403) and the
// third is complete, so three requests lead to one callback.
TEST_F(UpdateActivityTest, AReplyThatCannotBeReadIsAskedForAgain) {
    service->enqueue(Reply::respond(200, "<html>"), kUpdate);
    service->enqueue(Reply::respond(200, R"({"revision":"3"})"), kUpdate);
    service->enqueue(Reply::respond(200, R"({"revision":"4","last_event_id":12,"data":{"other":1}})"), kUpdate);
    auto activity =
        make<ZSDocumentUpdateActivity>(kDocumentUrl, nlohmann::json{{"a", 2}}, std::make_shared<ZSObjectMetadata>(30));
    run(activity);
    // The first failure leaves no trace for the observer; the other two attempts are made in
    // runRetries.
    EXPECT_TRUE(calls->names().empty());
    runRetries();

    EXPECT_EQ(service->sentCount(), 3u);
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onDocumentUpdated");
    EXPECT_EQ(made[0].revision, "4");
    EXPECT_EQ(made[0].lastEventId, 12);
    // What was sent, not what came back.
    EXPECT_EQ(made[0].data, (nlohmann::json{{"a", 2}}));
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSDocumentUpdateActivity | Exception: [json.exception.parse_error.101]"));
    EXPECT_TRUE(capture.contains("ZSDocumentUpdateActivity | Exception: [json.exception.out_of_range.403]"));
}

// Null data is left out of the body instead of being sent as a null member, and null metadata adds
// no ttl.
TEST_F(UpdateActivityTest, NullDataSendsNoData) {
    service->enqueue(Reply::respond(200, R"({"revision":"4","last_event_id":12})"),
                     FakeTesselService::Expected{ZNHttpMethod::POST, kDocumentUrl, std::string("{}")});
    run(make<ZSDocumentUpdateActivity>(kDocumentUrl, nlohmann::json(), nullptr));
    EXPECT_EQ(calls->names(), std::vector<std::string>{"onDocumentUpdated"});
}

}  // namespace
}  // namespace qrx::testing
