/*
 * Opens documents against queued replies and checks both sides of the exchange: the URL built from
 * the id or the default address, and the calls recorded once the reply is read. Each test queues
 * its replies before running the activity, and openedReply supplies the members a readable reply
 * shares. The parameterized part varies the remaining members to show which values are accepted
 * and which make the whole reply unreadable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sync/activities/ZSDocumentOpenActivity.h"
#include "tests/sync/activities/DocumentActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using OpenActivityTest = DocumentActivityTest;

// The extra text lands just before the closing brace, so it must be empty or start with a comma.
// When empty, the reply has no last_event_id.
std::string openedReply(const std::string& extra) {
    return R"({"sid":"ET1","url":")" + kDocumentUrl + R"(","revision":"7","data":{"a":1})" + extra + "}";
}

TEST_F(OpenActivityTest, TheIdIsOnePercentEncodedSegment) {
    // The slash, space, question mark and hash are escaped so that the id stays one segment. The
    // fourth id is a two-byte UTF-8 letter, and each byte is escaped by itself, giving %C3%BC.
    // Dots inside a longer id stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ET1", "/ET1"},
        {"a/b c", "/a%2Fb%20c"},
        {"x?y#z", "/x%3Fy%23z"},
        {"\xc3\xbc", "/%C3%BC"},
        {"a..b", "/a..b"},
        // Dot segments would name another resource once the path is resolved.
        {"..", "/%2E%2E"},
        {".", "/%2E"},
    };
    for (const auto& [id, path] : cases) {
        service->enqueue(Reply::respond(200, openedReply(R"(,"last_event_id":1)")),
                         FakeTesselService::Expected{ZNHttpMethod::GET, kDocumentsUrl + path, ""});
        run(make<ZSDocumentOpenActivity>(id));
    }
    const auto sent = service->sent();
    ASSERT_EQ(sent.size(), cases.size());
    // The header is there once even though these are GET requests with an empty body.
    for (const auto& request : sent) EXPECT_EQ(request.headers.count("Content-Type"), 1u);
}

TEST_F(OpenActivityTest, WithoutAConfiguredAddressTheDefaultOneIsUsed) {
    // The new configuration is given no address. The context is rebuilt around it before make, so
    // the activity starts out with the replacement.
    configuration = std::make_shared<FakeConfiguration>();
    context = std::make_shared<TestContext>(configuration, service, executor);
    service->enqueue(Reply::respond(200, openedReply(R"(,"last_event_id":1)")),
                     FakeTesselService::Expected{ZNHttpMethod::GET, "https://tessel.zelkor.com/v3/Documents/ET1", ""});
    run(make<ZSDocumentOpenActivity>("ET1"));
    EXPECT_EQ(service->sentCount(), 1u);
}

TEST_F(OpenActivityTest, AGoneContextReportsTheExceptionItself) {
    auto activity = make<ZSDocumentOpenActivity>("ET1");
    // The activity is made while the context still exists and does not keep it alive: after this
    // reset it finds null when it runs, and fails before a request is sent.
    context.reset();
    run(activity);

    const auto made = calls->calls();
    // One error only: with no reply there is no service error to follow the local one.
    ASSERT_EQ(made.size(), 1u);
    expectError(made[0], localFailure("getConfiguration() failed, _context is null"));
    EXPECT_EQ(service->sentCount(), 0u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSDocumentOpenActivity | getConfiguration _context is nullptr"));
    EXPECT_TRUE(
        capture.contains("ZSDocumentOpenActivity | aborted, exception: getConfiguration() failed, _context is null"));
}

// The registry hears of the entity before the observer does, both with the sid of the reply. A
// null date_expires becomes an empty optional, and 2020-01-02T03:04:05Z becomes 1577934245, in
// seconds since 1970.
TEST_F(OpenActivityTest, TheReplyGivesEverything) {
    service->enqueue(Reply::respond(
        200,
        openedReply(
            R"(,"last_event_id":9,"unique_name":"doc","date_expires":null,"date_updated":"2020-01-02T03:04:05Z")")));
    run(make<ZSDocumentOpenActivity>("doc"));

    const auto made = calls->calls();
    // Comparing the names also proves that there are two calls, which the indexing below relies
    // on.
    ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityOpened", "onDocumentOpened"}));
    EXPECT_EQ(made[0].sid, "ET1");
    EXPECT_EQ(made[1].sid, "ET1");
    EXPECT_EQ(made[1].uniqueName, std::string("doc"));
    EXPECT_EQ(made[1].url, kDocumentUrl);
    EXPECT_EQ(made[1].revision, "7");
    EXPECT_EQ(made[1].lastEventId, 9);
    EXPECT_EQ(made[1].dateExpires, std::nullopt);
    EXPECT_EQ(made[1].dateUpdated, int64_t{1577934245});
    EXPECT_EQ(made[1].data, (nlohmann::json{{"a", 1}}));
}

// One reply to an open request: the members added to the common ones, and what the observer should
// hear if the reply can be read.
struct ReplyCase {
    std::string members;            // after sid, url, revision and data
    optional<int32_t> lastEventId;  // empty: the reply cannot be read
    optional<std::string> uniqueName;
};

// Lets GoogleTest show a failing case by its JSON members instead of its raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.members; }

class OpenReplies : public DocumentActivityTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(OpenReplies, AreReadOrReportedUnreadable) {
    const ReplyCase& c = GetParam();
    service->enqueue(Reply::respond(200, openedReply(c.members)));
    // A retry would meet this good reply and raise the count of sent requests to 2, so a count of
    // 1 shows that an unreadable reply is final.
    service->setDefaultReply(Reply::respond(200, openedReply(R"(,"last_event_id":1)")));
    auto activity = make<ZSDocumentOpenActivity>("doc");
    run(activity);
    runRetries();

    EXPECT_EQ(service->sentCount(), 1u);
    const auto made = calls->calls();
    if (!c.lastEventId) {
        ASSERT_EQ(made.size(), 2u);
        expectError(made[0], localFailure("Failed parsing document open response"));
        expectError(made[1], ZErrorInfo(200, 0, "Unknown service error"));
        return;
    }
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].name, "onDocumentOpened");
    EXPECT_EQ(made[1].lastEventId, *c.lastEventId);
    EXPECT_EQ(made[1].uniqueName, c.uniqueName);
}

// A null unique_name reads as none, while a number there spoils the reply, as does a date that is
// not a string. For the event id, 2147483647 passes and 2147483648, one more, does not.
// 18446744073709551615 is refused too, although wrapping it into an int32_t would give a
// harmless-looking -1.
INSTANTIATE_TEST_SUITE_P(
    Members, OpenReplies,
    ::testing::Values(ReplyCase{R"(,"last_event_id":5,"unique_name":null)", 5, std::nullopt},
                      ReplyCase{R"(,"last_event_id":5,"unique_name":"n")", 5, std::string("n")},
                      ReplyCase{R"(,"last_event_id":5,"unique_name":5)", std::nullopt, std::nullopt},
                      ReplyCase{R"(,"last_event_id":"5")", std::nullopt, std::nullopt},
                      ReplyCase{"", std::nullopt, std::nullopt},
                      // A fraction is cut off; the value must fit an int32_t.
                      ReplyCase{R"(,"last_event_id":5.9)", 5, std::nullopt},
                      ReplyCase{R"(,"last_event_id":2147483647)", 2147483647, std::nullopt},
                      ReplyCase{R"(,"last_event_id":-2147483648)", INT32_MIN, std::nullopt},
                      ReplyCase{R"(,"last_event_id":2147483648)", std::nullopt, std::nullopt},
                      ReplyCase{R"(,"last_event_id":-2147483649)", std::nullopt, std::nullopt},
                      ReplyCase{R"(,"last_event_id":18446744073709551615)", std::nullopt, std::nullopt},
                      ReplyCase{R"(,"last_event_id":1e300)", std::nullopt, std::nullopt},
                      ReplyCase{R"(,"last_event_id":5,"date_expires":7)", std::nullopt, std::nullopt}));

// All the other members an open needs are here, so the failure comes from the missing data.
TEST_F(OpenActivityTest, AReplyWithoutDataIsUnreadable) {
    service->enqueue(Reply::respond(200, R"({"sid":"ET1","url":"u","revision":"7","last_event_id":1})"));
    run(make<ZSDocumentOpenActivity>("doc"));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed parsing document open response"));
}

}  // namespace
}  // namespace qrx::testing
