/*
 * Inserts items into lists and maps through a fake service and checks requests, reports and final
 * states. A 201 supplies the item's id, an index for type 1 and a key for type 2, while the
 * reported data is what the caller passed in. A 409 is a result of its own for a map when the
 * reply links the existing item; otherwise it is an error. None of the inserts here is sent twice,
 * since each accepted or conflicting reply settles the outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sync/activities/ZSCollectionInsertActivity.h"
#include "sync/core/collectionMetadata.h"
#include "tests/sync/activities/CollectionActivityHarness.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx::testing {
namespace {

using InsertActivityTest = CollectionActivityTest;

// The list reply has only an index and the map reply only a key, so each is unreadable for the
// other type.
const std::string kListAdded = R"({"index":7,"revision":"3","last_event_id":12})";
const std::string kMapAdded = R"({"key":"k","revision":"3","last_event_id":12})";

// One insert and the exact body text expected for it. The reply is picked by objectType, so each
// insert can succeed.
struct BodyCase {
    int objectType;
    ZSItemId itemId;
    nlohmann::json data;
    std::shared_ptr<ZSObjectMetadata> metadata;
    std::string body;
};

TEST_F(InsertActivityTest, BodiesCarryOnlyWhatWasGiven) {
    // A list insert sends no id, and a map insert sends its key. A ttl of -1 adds nothing, just
    // like null metadata. Null data is also left out, giving an empty object.
    const std::vector<BodyCase> cases = {
        {1, {}, nlohmann::json{{"a", 1}}, nullptr, R"({"data":{"a":1}})"},
        {1, {}, nlohmann::json{{"a", 1}}, std::make_shared<ZSListItemMetadata>(60), R"({"data":{"a":1},"ttl":60})"},
        {1, {}, nlohmann::json{{"a", 1}}, std::make_shared<ZSListItemMetadata>(-1), R"({"data":{"a":1}})"},
        {2, ZSItemId::forKey("k"), nlohmann::json("v"), nullptr, R"({"data":"v","key":"k"})"},
        {1, {}, nlohmann::json(), nullptr, "{}"},
    };
    for (const BodyCase& c : cases) {
        service->enqueue(Reply::respond(201, c.objectType == 1 ? kListAdded : kMapAdded),
                         FakeTesselService::Expected{ZNHttpMethod::POST, kItemsUrl, c.body});
        auto activity = make<ZSCollectionInsertActivity>(c.objectType, kItemsUrl, c.itemId, c.data, c.metadata);
        run(activity);
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << c.body;
    }
    EXPECT_EQ(calls->names(), std::vector<std::string>(cases.size(), "onCollectionItemAdded"));
}

TEST_F(InsertActivityTest, AListItemGetsItsIndexFromTheReply) {
    service->enqueue(Reply::respond(201, kListAdded));
    run(make<ZSCollectionInsertActivity>(1, kItemsUrl, ZSItemId(), nlohmann::json{{"a", 1}}, nullptr));

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onCollectionItemAdded");
    EXPECT_EQ(made[0].activityId, kActivityId);
    // The insert was made with an empty id, so the 7 can only come from the reply.
    EXPECT_EQ(made[0].itemId, ZSItemId::forIndex(7));
    EXPECT_EQ(made[0].url, "") << "no Location header";
    EXPECT_EQ(made[0].data, (nlohmann::json{{"a", 1}}));
    EXPECT_EQ(made[0].revision, "3");
    EXPECT_EQ(made[0].lastEventId, 12);
    EXPECT_EQ(made[0].dateExpires, std::nullopt);
    EXPECT_EQ(made[0].dateUpdated, std::nullopt);
}

TEST_F(InsertActivityTest, AMapItemGetsItsKeyAndUrlFromTheReply) {
    const std::string itemUrl = kItemsUrl + "/k";
    // Both spellings of the header name must give the item's url.
    for (const std::string header : {"Location", "location"}) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        // The index 3 is a decoy: a map item that read it would no longer equal the id made from
        // the key alone.
        service->enqueue(Reply::respond(201,
                                        R"({"key":"k","index":3,"revision":"3","last_event_id":12,)"
                                        R"("date_expires":"2040-06-30T12:00:00Z","date_updated":null})",
                                        {{header, itemUrl}}));
        run(make<ZSCollectionInsertActivity>(2, kItemsUrl, ZSItemId::forKey("k"), nlohmann::json("v"), nullptr));

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 1u) << header;
        EXPECT_EQ(made[0].itemId, ZSItemId::forKey("k")) << "a map reads no index";
        EXPECT_EQ(made[0].url, itemUrl) << header;
        EXPECT_EQ(made[0].data, nlohmann::json("v"));
        // 2040-06-30T12:00:00Z as seconds since 1970; the null update date gives no value.
        EXPECT_EQ(made[0].dateExpires, int64_t{2224670400});
        EXPECT_EQ(made[0].dateUpdated, std::nullopt);
    }
}

// The item exists once the service answered 201: the failure is the
// outcome, and the insert is never sent again.
TEST_F(InsertActivityTest, AnUnreadableAcceptedReplyIsReportedOnceAndEndsTheInsert) {
    // In the list cases the index is missing or is text. In the map cases the key or the revision
    // is missing, or the body isn't JSON. The last reply is readable for a list and fails only
    // because of its type.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, R"({"revision":"3","last_event_id":12})"},
        {1, R"({"index":"7","revision":"3","last_event_id":12})"},
        {1, R"({"key":"k","revision":"3","last_event_id":12})"},
        {2, R"({"index":7,"revision":"3","last_event_id":12})"},
        {2, R"({"key":"k","last_event_id":12})"},
        {2, "not json"},
        // Neither a list nor a map: no id to read.
        {0, kListAdded},
    };
    // The fallback reply is a readable one, so a repeated insert would be answered and counted
    // instead of failing for want of a reply.
    service->setDefaultReply(Reply::respond(201, kListAdded));
    for (const auto& [type, reply] : cases) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        service->enqueue(Reply::respond(201, reply));
        auto activity = make<ZSCollectionInsertActivity>(type, kItemsUrl, ZSItemId(), nlohmann::json(1), nullptr);
        run(activity);
        runRetries();

        const auto made = calls->calls();
        ASSERT_EQ(made.size(), 1u) << reply;
        expectError(made[0], localFailure("Failed parsing collection insert response"));
        // The state is success although an error was reported: it stands for the accepted insert,
        // not for the readable reply.
        EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded) << reply;
    }
    EXPECT_EQ(service->sentCount(), cases.size());
    capture.sync();
    EXPECT_TRUE(capture.contains(
        "ZSCollectionInsertActivity | failed parsing response json: [json.exception.out_of_range.403]"));
}

TEST_F(InsertActivityTest, ATakenKeyReportsTheItemThatHoldsIt) {
    // The link is passed on as it stands, so the plain text U is enough to trace it to the
    // observer.
    service->enqueue(Reply::respond(409, R"({"code":54208,"message":"Item exists","links":{"item":"U"}})"));
    auto activity = make<ZSCollectionInsertActivity>(2, kItemsUrl, ZSItemId::forKey("k"), nlohmann::json(1), nullptr);
    run(activity);

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "onCollectionItemAddConflictOccurred");
    EXPECT_EQ(made[0].url, "U");
    // A reported conflict completes the insert, so the caller learns of it through the conflict
    // call and not through an error.
    EXPECT_EQ(activity->getState(), ZSCoreDataActivity::kSucceeded);
}

// A conflict that cannot be reported is the service's error.
TEST_F(InsertActivityTest, AConflictWithoutTheExistingItemFailsWithTheServicesError) {
    // The first three replies have no item link that can be read as text. The fourth is complete,
    // but the observer throws while taking the report, which must also lead to the service's
    // error.
    const std::vector<std::tuple<int, std::string, bool>> cases = {
        {2, "not json", false},
        {2, R"({"code":54208,"message":"Item exists"})", false},
        {2, R"({"code":54208,"message":"Item exists","links":{"item":5}})", false},
        {2, R"({"code":54208,"message":"Item exists","links":{"item":"U"}})", true},
    };
    for (const auto& [type, reply, throwing] : cases) {
        calls = std::make_shared<CallLog>();
        observer = std::make_shared<RecordingObserver>(calls);
        // The flag has to be set on the new observer, since the loop has just replaced the one
        // from the previous case.
        observer->throwFromResults = throwing;
        service->enqueue(Reply::respond(409, reply));
        auto activity =
            make<ZSCollectionInsertActivity>(type, kItemsUrl, ZSItemId::forKey("k"), nlohmann::json(1), nullptr);
        run(activity);
        runRetries();

        const auto made = calls->calls();
        ASSERT_FALSE(made.empty()) << reply;
        // With a throwing observer the conflict call is logged before the exception leaves it, so
        // the error is the second entry; otherwise the error is the only one.
        EXPECT_EQ(made.size(), throwing ? 2u : 1u) << reply;
        EXPECT_EQ(made.back().name, "onErrorOccurred");
        EXPECT_EQ(made.back().error.status, 409);
        EXPECT_TRUE(activity->isFinished());
        // Contrast with the reported conflict, which ends as succeeded.
        EXPECT_NE(activity->getState(), ZSCoreDataActivity::kSucceeded) << reply;
    }
    EXPECT_EQ(service->sentCount(), cases.size());
}

// A list has no keys to collide and ignores conflict reports: its insert
// would never end. A 409 fails it with the service's error instead.
TEST_F(InsertActivityTest, AListInsertInConflictFailsWithTheServicesError) {
    // The reply is the same one that a map insert reports as a conflict, so only the type makes
    // the difference.
    service->enqueue(Reply::respond(409, R"({"code":54208,"message":"Item exists","links":{"item":"U"}})"));
    auto activity = make<ZSCollectionInsertActivity>(1, kItemsUrl, ZSItemId(), nlohmann::json(1), nullptr);
    run(activity);
    runRetries();

    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 1u);
    // Status, code and message are all taken from the reply.
    expectError(made[0], ZErrorInfo(409, 54208, "Item exists"));
    EXPECT_EQ(made[0].activityId, kActivityId);
    EXPECT_TRUE(activity->isFinished());
    EXPECT_NE(activity->getState(), ZSCoreDataActivity::kSucceeded);
    EXPECT_EQ(service->sentCount(), 1u);
}

TEST_F(InsertActivityTest, CraftingFailuresSendNothing) {
    // An empty items address fails to parse as a URI. In the second insert the address is usable,
    // but the key holds a byte that isn't UTF-8 and can't be serialized.
    run(make<ZSCollectionInsertActivity>(1, "", ZSItemId(), nlohmann::json(1), nullptr));
    run(make<ZSCollectionInsertActivity>(2, kItemsUrl, ZSItemId::forKey("bad\xff"), nlohmann::json(1), nullptr));
    const auto made = calls->calls();
    ASSERT_EQ(made.size(), 2u);
    expectError(made[0], localFailure("Failed crafting collection insert request"));
    expectError(made[1], localFailure("Failed crafting collection insert request"));
    EXPECT_EQ(service->sentCount(), 0u);
}

}  // namespace
}  // namespace qrx::testing
