/*
 * Checks how readCollectionItems turns the JSON body of a reply into items. The second argument
 * picks the id: the same reply yields indexes for a list and keys for a map. The good items come
 * from item(), which fills in the members both kinds need, and BrokenItems puts one bad item
 * behind a good one to show that the read throws instead of returning part of the reply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/jsonInput.h"
#include "sync/activities/collectionItems.h"

namespace qrx::testing {
namespace {

using nlohmann::json;

constexpr int kList = 1;
constexpr int kMap = 2;

// An item with every member a list or map needs but its id; extra members follow.
json item(const std::string& extra, const json& data = {{"v", 1}}) {
    // The extra text is pasted in after a comma, so it must hold at least one whole member and no
    // trailing comma, or the parse throws.
    json value = json::parse(R"({"url":"https://h/Items/x","revision":"r","last_event_id":4,)" + extra + "}");
    value["data"] = data;
    return value;
}

TEST(CollectionItems, OnlyAnArrayOrAnObjectOfItemsGivesAny) {
    // Scalars, a missing member, a reply that is no object and empty containers all read as no
    // items without throwing; an exception is kept for a bad item inside a container.
    const std::vector<json> replies = {
        json::parse(R"({"items":"text"})"), json::parse(R"({"items":null})"), json::parse(R"({"items":7})"),
        json::parse(R"({"other":[]})"),     json::parse(R"([{"items":[]}])"), json::parse(R"("items")"),
        json::parse(R"({"items":[]})"),     json::parse(R"({"items":{}})"),
    };
    for (const json& reply : replies) EXPECT_TRUE(readCollectionItems(reply, kList).empty()) << reply;
}

TEST(CollectionItems, AListReadsTheIndexAndAMapTheKey) {
    // Both items have an index and a key so that one reply serves both readings. 9007199254740993
    // is 2^53 + 1, which a double cannot hold, so an index read through floating point would fail
    // here.
    const json reply = {{"items", {item(R"("index":-3,"key":"k","date_updated":"2020-01-02T03:04:05Z")"),
                                   item(R"("index":9007199254740993,"key":"k2")", json())}}};
    const auto list = readCollectionItems(reply, kList);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id.index, int64_t{-3});
    EXPECT_EQ(list[0]->id.key, std::nullopt);
    EXPECT_EQ(list[0]->url, "https://h/Items/x");
    EXPECT_EQ(list[0]->revision, "r");
    EXPECT_EQ(list[0]->lastEventId, 4);
    EXPECT_EQ(list[0]->data, json({{"v", 1}}));
    EXPECT_EQ(list[0]->dateUpdated, int64_t{1577934245});
    EXPECT_EQ(list[0]->dateExpires, std::nullopt);
    EXPECT_EQ(list[1]->id.index, int64_t{9007199254740993});
    // A null is accepted as data because the member is present; BrokenItems has the case where it
    // is missing.
    EXPECT_EQ(list[1]->data, json());

    const auto map = readCollectionItems(reply, kMap);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0]->id.key, std::string("k"));
    EXPECT_EQ(map[0]->id.index, std::nullopt);
    EXPECT_EQ(map[1]->id.key, std::string("k2"));
}

TEST(CollectionItems, AnObjectOfItemsIsReadInKeyOrder) {
    // The JSON library keeps object members sorted by name, so "a" is read before "b" although it
    // is written second. The ids still come from the "key" inside the items.
    const json reply = {{"items", {{"b", item(R"("key":"second")")}, {"a", item(R"("key":"first")")}}}};
    const auto items = readCollectionItems(reply, kMap);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->id.key, std::string("first"));
    EXPECT_EQ(items[1]->id.key, std::string("second"));
}

struct BrokenItem {
    int objectType;
    std::string item;
};

void PrintTo(const BrokenItem& c, std::ostream* os) { *os << c.objectType << " " << c.item; }

class BrokenItems : public ::testing::TestWithParam<BrokenItem> {};

// One bad item fails the whole reply, the good one before it included.
TEST_P(BrokenItems, FailTheWholeRead) {
    const json reply = {{"items", {item(R"("index":1,"key":"a")"), json::parse(GetParam().item)}}};
    EXPECT_THROW(readCollectionItems(reply, GetParam().objectType), json::exception);
}

// In order: no url, a list item without index, a map item without key, an index as text, a key as
// number, no data, a numeric revision, no last_event_id, one of 2^32 that 32 bits cannot hold, a
// numeric expiry date, and an item that is no object.
INSTANTIATE_TEST_SUITE_P(
    Values, BrokenItems,
    ::testing::Values(BrokenItem{kList, R"({"index":2,"revision":"r","last_event_id":4,"data":1})"},
                      BrokenItem{kList, R"({"key":"b","url":"u","revision":"r","last_event_id":4,"data":1})"},
                      BrokenItem{kMap, R"({"index":2,"url":"u","revision":"r","last_event_id":4,"data":1})"},
                      BrokenItem{kList, R"({"index":"2","url":"u","revision":"r","last_event_id":4,"data":1})"},
                      BrokenItem{kMap, R"({"key":2,"url":"u","revision":"r","last_event_id":4,"data":1})"},
                      BrokenItem{kList, R"({"index":2,"url":"u","revision":"r","last_event_id":4})"},
                      BrokenItem{kList, R"({"index":2,"url":"u","revision":3,"last_event_id":4,"data":1})"},
                      BrokenItem{kList, R"({"index":2,"url":"u","revision":"r","data":1})"},
                      BrokenItem{kList, R"({"index":2,"url":"u","revision":"r","last_event_id":4294967296,"data":1})"},
                      BrokenItem{kList, R"({"index":2,"url":"u","revision":"r","last_event_id":4,"data":1,"date_expires":5})"},
                      BrokenItem{kList, R"("an item")"}));

}  // namespace
}  // namespace qrx::testing
