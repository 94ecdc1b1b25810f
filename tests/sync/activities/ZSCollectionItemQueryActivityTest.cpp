/*
 * Queries collection items through a fake service, either as a page in a given order or as a
 * single item by index or key. The tests compare the whole requested address, then the page, order
 * and tokens handed to the observer. A 200 ends the activity as succeeded even when its page can't
 * be read; the observer then gets one error instead of items. An address that can't be parsed
 * stops the query before it is sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sync/activities/ZSCollectionItemQueryActivity.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using ItemQueryActivityTest = CollectionActivityTest;
using Activity = std::shared_ptr<ZSCollectionItemQueryActivity>;

const std::string kEmptyPage = R"({"items":[],"meta":{}})";

TEST_F(ItemQueryActivityTest, ParametersFollowTheItemsUrlInOrder) {
    // Each case carries a function instead of a finished activity because the constructors differ
    // in their arguments; the activity is made only when its reply is already queued.
    struct Case {
        std::string name;
        std::function<Activity(ActivityTest&)> make;
        std::string url;
    };
    // The cast lets a case pass the value 2, which matches no known order. The query then keeps
    // the Order parameter but leaves it empty.
    const auto order = [](int value) { return static_cast<ZSQueryOrder>(value); };
    const std::vector<Case> cases = {
        {"from the start",
         [](ActivityTest& t) { return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSQueryOrder::Ascending, 50); },
         kItemsUrl + "?Order=asc&PageSize=50"},
        {"from an index, exclusive",
         [](ActivityTest& t) {
             // A start id adds two parameters, Bounds and From. The final false turns into
             // exclusive and true into inclusive.
             return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSQueryOrder::Descending, 10,
                                                          ZSItemId::forIndex(40), false);
         },
         kItemsUrl + "?Order=desc&PageSize=10&Bounds=exclusive&From=40"},
        {"from a key, inclusive",
         [](ActivityTest& t) {
             // The space in the key must be percent-encoded, so "a b" is sent as a%20b.
             return t.make<ZSCollectionItemQueryActivity>(2, kItemsUrl, ZSQueryOrder::Ascending, 5,
                                                          ZSItemId::forKey("a b"), true);
         },
         kItemsUrl + "?Order=asc&PageSize=5&Bounds=inclusive&From=a%20b"},
        {"from an empty cursor",
         [](ActivityTest& t) {
             // Without an index or key there is nothing to start from, so Bounds is dropped
             // together with From.
             return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSQueryOrder::Descending, 7, ZSItemId{}, false);
         },
         kItemsUrl + "?Order=desc&PageSize=7"},
        {"an unknown order",
         [order](ActivityTest& t) { return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, order(2), 3); },
         kItemsUrl + "?Order=&PageSize=3"},
        {"after the items URL's own query",
         [](ActivityTest& t) {
             // The existing query is kept in front and Order follows after an ampersand instead of
             // a question mark.
             return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl + "?Filter=x", ZSQueryOrder::Ascending, 2);
         },
         kItemsUrl + "?Filter=x&Order=asc&PageSize=2"},
        {"an index",
         [](ActivityTest& t) {
             // A query for one item sends only its id. The page size of 50 and an order are not
             // part of the address.
             return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSItemId::forIndex(5), 50);
         },
         kItemsUrl + "?Index=5"},
        {"a key",
         [](ActivityTest& t) {
             // Slash and ampersand would change the structure of the address, so they are sent as
             // %2F and %26.
             return t.make<ZSCollectionItemQueryActivity>(2, kItemsUrl, ZSItemId::forKey("k/1&2"), 50);
         },
         kItemsUrl + "?Key=k%2F1%262"},
        {"no item",
         [](ActivityTest& t) { return t.make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSItemId{}, 50); },
         kItemsUrl},
    };
    for (const Case& c : cases) {
        service->enqueue(Reply::respond(200, kEmptyPage), FakeTesselService::Expected{ZNHttpMethod::GET, c.url, ""});
        run(c.make(*this));
    }
    EXPECT_EQ(service->sentCount(), cases.size());
    EXPECT_EQ(calls->names(), std::vector<std::string>(cases.size(), "onCollectionItemsQueried"));
}

TEST_F(ItemQueryActivityTest, ThePageGoesToTheObserverWithTheQueryOrder) {
    // The keys arrive as b before a, so the checks also show that the items keep the order of the
    // reply.
    service->enqueue(Reply::respond(
        200, R"({"items":[{"key":"b","url":"ub","revision":"2","last_event_id":6,"data":"B"},)"
             R"({"key":"a","url":"ua","revision":"1","last_event_id":5,"data":"A"}],"meta":{"next_token":"n"}})"));
    run(make<ZSCollectionItemQueryActivity>(2, kItemsUrl, ZSQueryOrder::Descending, 2));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onCollectionItemsQueried");
    EXPECT_EQ(made[0].activityId, kActivityId);
    // The reply doesn't state an order; the observer gets the one the query was made with.
    EXPECT_EQ(made[0].order, ZSQueryOrder::Descending);
    ASSERT_EQ(made[0].items.size(), 2u);
    EXPECT_EQ(made[0].items[0]->id.key, std::string("b"));
    EXPECT_EQ(made[0].items[0]->url, "ub");
    EXPECT_EQ(made[0].items[1]->id.key, std::string("a"));
    EXPECT_EQ(made[0].items[1]->data, "A");
    // The missing previous token is reported as absent, not as an empty string.
    EXPECT_EQ(made[0].previousToken, std::nullopt);
    EXPECT_EQ(made[0].nextToken, std::string("n"));
}

TEST_F(ItemQueryActivityTest, AnItemQueryAnswersInAscendingOrder) {
    service->enqueue(Reply::respond(200, kEmptyPage));
    run(make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSItemId::forIndex(5), 1));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    // This form of the query takes no order, and the observer still needs one.
    EXPECT_EQ(made[0].order, ZSQueryOrder::Ascending);
}

TEST_F(ItemQueryActivityTest, OnlyTextTokensCount) {
    struct Case {
        std::string meta;
        optional<std::string> previous;
        optional<std::string> next;
    };
    // A null, a number or an array is treated as no token, but an empty string is text and is
    // passed on. The meta member itself may even be text or null, giving no tokens; it only has to
    // be present.
    const std::vector<Case> cases = {
        {"{}", std::nullopt, std::nullopt},
        {R"({"next_token":null,"previous_token":"p"})", std::string("p"), std::nullopt},
        {R"({"next_token":"n","previous_token":""})", std::string(), std::string("n")},
        {R"({"next_token":7,"previous_token":["p"]})", std::nullopt, std::nullopt},
        {R"("tokens")", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        service->enqueue(Reply::respond(200, R"({"items":[],"meta":)" + c.meta + "}"));
        run(make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSQueryOrder::Ascending, 10));
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), cases.size());
    // Calls are matched to cases by position, which works because each query makes exactly one
    // call.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(made[i].name, "onCollectionItemsQueried") << cases[i].meta;
        EXPECT_EQ(made[i].previousToken, cases[i].previous) << cases[i].meta;
        EXPECT_EQ(made[i].nextToken, cases[i].next) << cases[i].meta;
    }
}

TEST_F(ItemQueryActivityTest, AnUnreadablePageIsReportedOnceAndEndsDone) {
    // The first body has no meta and the second has a key where a list needs an index. In the
    // third only the second item lacks its data, yet the whole page is dropped and the good item
    // isn't reported. The last two are an array at the top level and an empty body.
    const std::vector<std::string> bodies = {
        R"({"items":[]})",
        R"({"items":[{"key":"k","url":"u","revision":"1","last_event_id":2,"data":0}],"meta":{}})",
        R"({"items":[{"index":1,"url":"u","revision":"1","last_event_id":2,"data":0},)"
        R"({"index":2,"url":"u","revision":"1","last_event_id":2}],"meta":{}})",
        R"([{"meta":{}}])",
        "",
    };
    // A retry would receive this readable page and add a query result to the log, breaking both
    // counts below.
    service->setDefaultReply(Reply::respond(200, kEmptyPage));
    for (const std::string& body : bodies) {
        service->enqueue(Reply::respond(200, body));
        auto activity = make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSQueryOrder::Ascending, 10);
        run(activity);
        runRetries();
        // The final state reflects the accepted request, so it can't tell a caller whether the
        // page was readable; the error call does.
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << body;
    }
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), bodies.size());
    for (const ActivityCall& call : made) expectError(call, localFailure("Failed parsing collection query response"));
    EXPECT_EQ(service->sentCount(), bodies.size());
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionItemQueryActivity(3) | failed parsing query response: [json.exception."));
}

TEST_F(ItemQueryActivityTest, AThrowingErrorReportChangesNoResult) {
    service->enqueue(Reply::respond(200, R"({"items":[]})"));
    service->setDefaultReply(Reply::respond(200, kEmptyPage));
    // The page lacks meta, so the observer is called with an error and throws from that call. The
    // exception must not escape, repeat the report or change the state.
    observer->throwFromErrors = true;
    auto activity = make<ZSCollectionItemQueryActivity>(1, kItemsUrl, ZSItemId::forIndex(1), 1);
    run(activity);
    runRetries();

    // The call is logged even though it throws, and no second error follows it.
    EXPECT_EQ(calls->names(), std::vector<std::string>{"onErrorOccurred"});
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(service->sentCount(), 1u);
}

TEST_F(ItemQueryActivityTest, AnItemsUrlThatDoesNotParseFailsTheCrafting) {
    // The empty address fails although every other argument is usable, so the query parameters
    // can't make up for a missing base.
    run(make<ZSCollectionItemQueryActivity>(1, "", ZSQueryOrder::Ascending, 10, ZSItemId::forIndex(3), true));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    expectError(made[0], localFailure("Failed crafting collection query request"));
    EXPECT_EQ(service->sentCount(), 0u);
    capture.sync();
    EXPECT_TRUE(capture.contains("ZSCollectionItemQueryActivity(2) | aborted, exception: URI may not be empty!"));
}

}  // namespace
}  // namespace qrx::testing
