/*
 * Checks the opening of a collection, from building its URL to reporting the result. The activity
 * takes an object type, an id and a strategy, sends a GET, and reads the collection with its items
 * from the reply. On success the registry hears of the entity before the observer gets the opened
 * collection. Failures take three paths: an unreadable reply is reported once and ends the
 * activity, an exception outside the JSON reading is retried, and a request that cannot be built
 * is reported without sending.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionOpenActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using CollectionOpenActivityTest = CollectionActivityTest;

std::string openedReply(const std::string& extra = {}) {
    // The url member is added here because the shared description lacks it, and extra members
    // follow after a comma. With extra set to "items":null, the text ends in the quoted list URL,
    // a comma and that member, wherever the description places them.
    return "{" + describedCollection(R"("url":")" + kListUrl + "\"" + (extra.empty() ? "" : "," + extra)) + "}";
}

TEST_F(CollectionOpenActivityTest, AddressesOneSegmentAndAsksForItemsWithStrategyOne) {
    struct Case {
        std::string address;
        int objectType;
        std::string id;
        IZSOpenOptions::Strategy strategy;
        std::string url;
    };
    // Object type 1 leads to the lists URL and 2 to the maps URL. The id must stay one path
    // segment, so the slash in a/b becomes %2F and the space in my map becomes %20. Strategy 1
    // adds the Include query; 0, 2 and -1 leave it out.
    const std::vector<Case> cases = {
        {kServiceAddr, 1, "ES1", 0, kListsUrl + "/ES1"},
        {kServiceAddr, 2, "my map", 1, kMapsUrl + "/my%20map?Include=items"},
        {kServiceAddr, 1, "a/b", 1, kListsUrl + "/a%2Fb?Include=items"},
        {kServiceAddr, 2, "ES1", 2, kMapsUrl + "/ES1"},
        {kServiceAddr, 1, "ES1", -1, kListsUrl + "/ES1"},
        // Here the address is parsed first, so a trailing '/' is not doubled.
        {kServiceAddr + "/", 1, "ES1", 0, kListsUrl + "/ES1"},
    };
    for (const Case& c : cases) {
        // The configured address has to be in place before the run, since the request URL is built
        // from it.
        configuration->set("QRXDataServiceAddr", c.address);
        service->enqueue(Reply::respond(200, openedReply()),
                         FakeTesselService::Expected{ZNHttpMethod::GET, c.url, ""});
        run(make<ZSCollectionOpenActivity>(c.objectType, c.id, c.strategy));
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

TEST_F(CollectionOpenActivityTest, TheReplyGivesEverythingButTheContext) {
    // The reply does contain a context, so its absence from the observer call below shows that it
    // is not passed on. A null date_expires reads the same as a missing one.
    service->enqueue(Reply::respond(
        200, openedReply(R"("unique_name":"mine","purpose":"chat","context":{"a":1},)"
                         R"("date_expires":null,"date_updated":"2020-01-02T03:04:05Z","meta":{"next_token":"n"},)"
                         R"("items":[{"index":0,"url":"u0","revision":"1","last_event_id":2,"data":"zero"},)"
                         R"({"index":1,"url":"u1","revision":"2","last_event_id":3,"data":"one"}])")));
    run(make<ZSCollectionOpenActivity>(1, "mine", 1));

    // The order matters here: the registry gets the sid before the observer is told that the
    // collection is open.
    ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityOpened", "onCollectionOpened"}));
    const auto made = calls->calls();
    EXPECT_EQ(made[0].sid, "ES1");
    const ActivityCall& opened = made[1];
    EXPECT_EQ(opened.activityId, kActivityId);
    EXPECT_EQ(opened.sid, "ES1");
    EXPECT_EQ(opened.uniqueName, std::string("mine"));
    EXPECT_EQ(opened.url, kListUrl);
    EXPECT_EQ(opened.itemsUrl, kItemsUrl);
    EXPECT_EQ(opened.contextUrl, kContextUrl);
    EXPECT_EQ(opened.context, std::nullopt);
    EXPECT_EQ(opened.revision, "5");
    EXPECT_EQ(opened.purpose, std::string("chat"));
    EXPECT_EQ(opened.lastEventId, 8);
    EXPECT_EQ(opened.dateExpires, std::nullopt);
    EXPECT_EQ(opened.dateUpdated, int64_t{1577934245});
    // The size is asserted before indexing, so a short item list ends the test instead of reading
    // past its end.
    ASSERT_EQ(opened.items.size(), 2u);
    EXPECT_EQ(opened.items[0]->id.index, int64_t{0});
    EXPECT_EQ(opened.items[0]->url, "u0");
    EXPECT_EQ(opened.items[1]->id.index, int64_t{1});
    EXPECT_EQ(opened.items[1]->data, "one");
}

TEST_F(CollectionOpenActivityTest, AbsentOrNullNamesAndItemsOfAnotherTypeAreNone) {
    // The first reply gives null names and text for items, the second leaves the names out and
    // gives null items. Both open normally with no names and no items.
    for (const std::string extra : {R"("unique_name":null,"purpose":null,"items":"text")", R"("items":null)"}) {
        service->enqueue(Reply::respond(200, openedReply(extra)));
        run(make<ZSCollectionOpenActivity>(2, "ES1", 1));
    }
    const auto made = calls->calls();
    ASSERT_EQ(calls->names(), (std::vector<std::string>{"onEntityOpened", "onCollectionOpened", "onEntityOpened",
                                                        "onCollectionOpened"}));
    // Each run logs two calls, so the observer's opened calls sit at positions 1 and 3.
    for (const ActivityCall& opened : {made[1], made[3]}) {
        EXPECT_EQ(opened.uniqueName, std::nullopt);
        EXPECT_EQ(opened.purpose, std::nullopt);
        EXPECT_TRUE(opened.items.empty());
    }
}

// The item reader's failures fail the open as a whole, like its own members.
TEST_F(CollectionOpenActivityTest, AnUnreadableReplyIsReportedOnceAndEndsDone) {
    // Among the broken replies are a missing url, a numeric unique_name, an array as purpose,
    // links without items, an item without a url, and a list item that has a key but no index.
    const std::vector<std::string> bodies = {
        "{" + describedCollection() + "}",
        openedReply(R"("unique_name":5)"),
        openedReply(R"("purpose":["chat"])"),
        R"({"sid":"ES1","url":"u","revision":"5","last_event_id":8,"links":{"context":"c"}})",
        openedReply(R"("items":[{"index":0,"revision":"1","last_event_id":2,"data":0}])"),
        openedReply(R"("items":[{"key":"k","url":"u0","revision":"1","last_event_id":2,"data":0}])"),
        "",
    };
    // A readable default reply stands by, so a repeated request would add calls and raise the sent
    // count.
    service->setDefaultReply(Reply::respond(200, openedReply()));
    for (const std::string& body : bodies) {
        service->enqueue(Reply::respond(200, body));
        auto activity = make<ZSCollectionOpenActivity>(1, "ES1", 1);
        run(activity);
        runRetries();
        // The state is kSucceeded although the observer got an error: the exchange counts as done,
        // which is why retries have nothing left to do.
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << body;
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), bodies.size());
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed parsing collection open response"));
    EXPECT_EQ(service->sentCount(), bodies.size());
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionOpenActivity | failed parsing response json: [json.exception."));
}

TEST_F(CollectionOpenActivityTest, AFailureOutsideTheJsonIsRetried) {
    service->enqueue(Reply::respond(200, openedReply()));
    service->enqueue(Reply::respond(200, openedReply()));
    // The registry logs its call before it throws, so the failed attempt leaves an onEntityOpened
    // entry but no onCollectionOpened.
    registry->throwOnOpened = true;
    auto activity = make<ZSCollectionOpenActivity>(1, "ES1", 0);
    run(activity);
    // The registry must work again before the retries run, or the second attempt would fail like
    // the first. That attempt sends a new request and uses the second queued reply.
    registry->throwOnOpened = false;
    runRetries();

    EXPECT_EQ(calls->names(), (std::vector<std::string>{"onEntityOpened", "onEntityOpened", "onCollectionOpened"}));
    EXPECT_EQ(service->sentCount(), 2u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionOpenActivity | Exception: registry broke"));
}

TEST_F(CollectionOpenActivityTest, CraftingFailuresSendNothing) {
    run(make<ZSCollectionOpenActivity>(3, "ES1", 0));
    auto activity = make<ZSCollectionOpenActivity>(1, "ES1", 0);
    // The context is dropped after the activity is made and before it runs, so the lookup of the
    // configuration fails. The run with object type 3 comes earlier because it needs a live
    // context to reach its own check.
    context.reset();
    run(activity);

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed crafting collection open request"));
    EXPECT_EQ(service->sentCount(), 0u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionOpenActivity | aborted, no collection of object type 3"));
    EXPECT_TRUE(capture.contains("ZSCollectionOpenActivity | aborted, getConfiguration() failed, _context is null"));
}

}  // namespace
}  // namespace qrx::testing
