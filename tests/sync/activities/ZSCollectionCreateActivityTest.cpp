/*
 * Creates lists and maps through a fake service and follows each activity from the crafted request
 * to the observer's calls. A readable 201 gives two calls in a fixed order, first onEntityCreated
 * and then onCollectionOpened. The opened collection is put together from the activity's
 * arguments, the reply body and the Location header. Failures while crafting send nothing, and a
 * 201 that can't be read still ends the activity as succeeded, with one error reported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionCreateActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using CollectionCreateActivityTest = CollectionActivityTest;

const std::string kCreated = "{" + describedCollection() + "}";

// One create request with the address and the exact body text it must lead to. An absent optional
// and an empty or null value are different inputs, which is why the members are optionals.
struct BodyCase {
    int objectType;
    optional<std::string> uniqueName;
    optional<std::string> purpose;
    optional<nlohmann::json> context;
    std::shared_ptr<ZSObjectMetadata> metadata;
    std::string url;
    std::string body;
};

TEST_F(CollectionCreateActivityTest, BodiesCarryOnlyWhatWasGiven) {
    // Absent values leave no member, but given ones are sent even when empty: a null context
    // becomes "context":null and an empty name becomes "unique_name":"". A ttl of -1 is left out
    // like missing metadata, while 0 is sent. Members are in alphabetical order because the JSON
    // library sorts object keys, and the body is given as text.
    const std::vector<BodyCase> cases = {
        {1, std::string("n"), std::nullopt, std::nullopt, std::make_shared<ZSObjectMetadata>(-1), kListsUrl,
         R"({"unique_name":"n"})"},
        {1, std::nullopt, std::nullopt, std::nullopt, nullptr, kListsUrl, "{}"},
        {2, std::string("n"), std::string("chat"), nlohmann::json{{"a", 1}}, std::make_shared<ZSObjectMetadata>(60),
         kMapsUrl, R"({"context":{"a":1},"purpose":"chat","ttl":60,"unique_name":"n"})"},
        {2, std::nullopt, std::nullopt, nlohmann::json(), std::make_shared<ZSObjectMetadata>(0), kMapsUrl,
         R"({"context":null,"ttl":0})"},
        {1, std::string(), std::string(), std::nullopt, nullptr, kListsUrl, R"({"purpose":"","unique_name":""})"},
    };
    for (const BodyCase& c : cases) {
        service->enqueue(Reply::respond(201, kCreated), FakeTesselService::Expected{ZNHttpMethod::POST, c.url, c.body});
        auto activity =
            make<ZSCollectionCreateActivity>(c.objectType, c.uniqueName, c.purpose, c.context, c.metadata);
        run(activity);
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << c.body;
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

// Unlike every other request, the path is added to the address as written.
TEST_F(CollectionCreateActivityTest, ThePathFollowsTheAddressText) {
    // A trailing slash in the configured address is kept and gives two slashes before v3, and a
    // base path stays in front of it. Without a configured address the default host is used.
    const std::vector<std::pair<optional<std::string>, std::string>> cases = {
        {std::string("https://tessel.example.com/"), "https://tessel.example.com//v3/Lists"},
        {std::string("https://tessel.example.com/base"), "https://tessel.example.com/base/v3/Lists"},
        {std::nullopt, "https://tessel.zelkor.com/v3/Lists"},
    };
    for (const auto& [address, url] : cases) {
        // A new configuration for each case keeps the previous address from leaking into the last
        // case, which needs the setting to be absent. The context is rebuilt because it was
        // constructed with the old configuration.
        configuration = std::make_shared<FakeConfiguration>();
        if (address) configuration->set("QRXDataServiceAddr", *address);
        context = std::make_shared<TestContext>(configuration, service, executor);
        service->enqueue(Reply::respond(201, kCreated), FakeTesselService::Expected{ZNHttpMethod::POST, url, "{}"});
        run(make<ZSCollectionCreateActivity>(1, std::nullopt, std::nullopt, std::nullopt, nullptr));
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

TEST_F(CollectionCreateActivityTest, TheObserverGetsWhatWasSentAndTheLinksOfTheReply) {
    // The reply deliberately disagrees with the request in name, purpose and context, and its url
    // differs from the Location header, so the checks show which source wins for each value.
    const std::string reply = "{" +
                              describedCollection(R"("url":"https://elsewhere","unique_name":"theirs",)"
                                                  R"("purpose":"theirs","context":{"theirs":1},)"
                                                  R"("date_expires":"2040-06-30T12:00:00Z","date_updated":null)") +
                              "}";
    service->enqueue(Reply::respond(201, reply, {{"Location", kListUrl}}));
    run(make<ZSCollectionCreateActivity>(1, std::string("mine"), std::string("chat"),
                                         nlohmann::json{{"mine", true}}, nullptr));

    ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityCreated", "onCollectionOpened"}));
    const auto made = calls->calls();
    EXPECT_EQ(made[0].activityId, kActivityId);
    EXPECT_EQ(made[0].sid, "ES1");
    const ActivityCall& opened = made[1];
    EXPECT_EQ(opened.activityId, kActivityId);
    EXPECT_EQ(opened.sid, "ES1");
    EXPECT_EQ(opened.uniqueName, std::string("mine"));
    // This is the Location header's value, not the url member of the reply.
    EXPECT_EQ(opened.url, kListUrl);
    EXPECT_EQ(opened.itemsUrl, kItemsUrl);
    EXPECT_EQ(opened.contextUrl, kContextUrl);
    EXPECT_EQ(opened.context, nlohmann::json({{"mine", true}}));
    EXPECT_EQ(opened.revision, "5");
    EXPECT_EQ(opened.purpose, std::string("chat"));
    EXPECT_EQ(opened.lastEventId, 8);
    EXPECT_TRUE(opened.items.empty());
    // 2040-06-30T12:00:00Z in seconds since 1970. The null date_updated of the same reply is
    // accepted and gives no date.
    EXPECT_EQ(opened.dateExpires, int64_t{2224670400});
    EXPECT_EQ(opened.dateUpdated, std::nullopt);
}

TEST_F(CollectionCreateActivityTest, TheUrlComesFromTheLocationHeaderOnly) {
    // The header name matches in either case. Without the header the url stays empty, and the url
    // member in the body is not used as a fallback.
    const std::vector<std::pair<ZNHttpHeaders, std::string>> cases = {
        {{{"Location", kListUrl}}, kListUrl},
        {{{"location", kListUrl}}, kListUrl},
        {{}, ""},
    };
    for (const auto& [headers, url] : cases) {
        service->enqueue(Reply::respond(201, "{" + describedCollection(R"("url":"https://elsewhere")") + "}", headers));
        run(make<ZSCollectionCreateActivity>(2, std::nullopt, std::nullopt, std::nullopt, nullptr));
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2 * cases.size());
    // Each create makes two calls, so the open report of case i is at 2 * i + 1: for the third
    // case, index 5.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(made[2 * i + 1].url, cases[i].second);
}

// The collection exists once the service answered 201: an unreadable reply is
// reported once and the activity ends, neither retried nor failed a second time.
TEST_F(CollectionCreateActivityTest, AnUnreadableAcceptedReplyIsReportedOnceAndEndsDone) {
    // The bodies lack links, revision or the context link, have links as an array, an event id as
    // text or a numeric date, or aren't JSON at all.
    const std::vector<std::string> bodies = {
        R"({"sid":"ES1","revision":"5","last_event_id":8})",
        R"({"sid":"ES1","last_event_id":8,"links":{"items":"i","context":"c"}})",
        R"({"sid":"ES1","revision":"5","last_event_id":8,"links":{"items":"i"}})",
        R"({"sid":"ES1","revision":"5","last_event_id":8,"links":["i","c"]})",
        R"({"sid":"ES1","revision":"5","last_event_id":"8","links":{"items":"i","context":"c"}})",
        "{" + describedCollection(R"("date_updated":5)") + "}",
        "created",
    };
    // A repeated request would get this readable reply and add creation calls to the log, so a
    // retry could not go unnoticed.
    service->setDefaultReply(Reply::respond(201, kCreated));
    for (const std::string& body : bodies) {
        service->enqueue(Reply::respond(201, body));
        auto activity = make<ZSCollectionCreateActivity>(1, std::nullopt, std::nullopt, std::nullopt, nullptr);
        run(activity);
        runRetries();
        // The parsing error reaches the observer, but the state is still success because the
        // service accepted the create.
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << body;
    }

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), bodies.size());
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed parsing collection create response"));
    EXPECT_EQ(service->sentCount(), bodies.size());
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionCreateActivity | failed parsing response json: [json.exception."));
}

TEST_F(CollectionCreateActivityTest, CraftingFailuresSendNothing) {
    struct Case {
        std::string name;
        std::string address;
        int objectType;
        optional<std::string> uniqueName;
        std::string log;
    };
    // The three cases stop at different points: serializing the body, parsing the address, and
    // choosing the path, since type 0 has no collection to post to.
    const std::vector<Case> cases = {
        {"invalid UTF-8", kServiceAddr, 1, std::string("bad\xff"), "aborted, exception: [json.exception.type_error.316]"},
        {"no URI", "https://[::1", 1, std::nullopt, "aborted, exception: unterminated IPv6 address"},
        {"no collection", kServiceAddr, 0, std::nullopt, "aborted, exception: no collection of object type 0"},
    };
    for (const Case& c : cases) {
        // The same configuration object is changed in place, so the existing context sees the new
        // address without being rebuilt.
        configuration->set("QRXDataServiceAddr", c.address);
        run(make<ZSCollectionCreateActivity>(c.objectType, c.uniqueName, std::nullopt, std::nullopt, nullptr));
        capture.sync();
        EXPECT_TRUE(capture.contains("ZSCollectionCreateActivity | " + c.log)) << c.name;
    }
    auto activity = make<ZSCollectionCreateActivity>(1, std::nullopt, std::nullopt, std::nullopt, nullptr);
    // The activity is made while the context exists and run after the test lets go of it. It
    // doesn't keep the context alive, so asking for the configuration fails inside crafting and is
    // reported like the other cases.
    context.reset();
    run(activity);
    runRetries();

    const auto made = calls->calls();
    // The extra call belongs to the activity that ran without a context.
    ASSERT_EQ(made.size(), cases.size() + 1);
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed crafting collection create request"));
    EXPECT_EQ(service->sentCount(), 0u);
    EXPECT_TRUE(activity->isFinished());
    capture.sync();
    EXPECT_TRUE(capture.contains("aborted, exception: getConfiguration() failed, _context is null"));
}

}  // namespace
}  // namespace qrx::testing
