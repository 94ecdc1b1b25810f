/*
 * Checks the URL built for one item from the items URL and an id that carries an index, a key,
 * both or neither. A table covers the regular joins, and two short tests cover an empty key and an
 * empty items URL.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sync/core/ZSItemId.h"

namespace qrx {
namespace {

const std::string kItems = "https://tessel.example.com/v3/Lists/ES1/Items";

TEST(ZSItemIdTest, TheItemUrlAppendsOneEncodedSegment) {
    struct Case {
        std::string itemsUrl;
        ZSItemId id;
        std::string expected;
    };
    // With both parts set the index wins, so {5, "k"} ends in "/5". A slash already ending the
    // items URL is not doubled.
    const std::vector<Case> cases = {
        {kItems, ZSItemId::forIndex(5), kItems + "/5"},
        {kItems, ZSItemId::forIndex(-3), kItems + "/-3"},
        {kItems, ZSItemId::forIndex(INT64_MAX), kItems + "/9223372036854775807"},
        {kItems, ZSItemId::forKey("a b"), kItems + "/a%20b"},
        // A key is one segment, whatever it holds.
        {kItems, ZSItemId::forKey("x/y?z"), kItems + "/x%2Fy%3Fz"},
        {kItems + "/", ZSItemId::forKey("k"), kItems + "/k"},
        {kItems, ZSItemId{5, std::string("k")}, kItems + "/5"},
        // An empty id names the items themselves.
        {kItems, ZSItemId{}, kItems},
        {"", ZSItemId{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(itemUrl(c.itemsUrl, c.id), c.expected);
    }
}

TEST(ZSItemIdTest, AnIdWithAnEmptyKeyIsNotEmpty) {
    EXPECT_TRUE(ZSItemId{}.empty());
    EXPECT_FALSE(ZSItemId::forKey("").empty());
    // The empty key still adds its slash, so the result differs from the plain items URL that an
    // empty id gives.
    EXPECT_EQ(itemUrl(kItems, ZSItemId::forKey("")), kItems + "/");
}

TEST(ZSItemIdTest, AnItemOfACollectionNotYetOpenedHasNoUrl) {
    EXPECT_THROW(itemUrl("", ZSItemId::forIndex(1)), std::invalid_argument);
}

}  // namespace
}  // namespace qrx
