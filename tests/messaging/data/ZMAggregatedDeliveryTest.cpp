/*
 * Pins down how a delivery summary is read from JSON and changed by setters. Amount texts go
 * through one strict mapping, in which an unknown text becomes None instead of an error, and the
 * tests check it directly, through the getters and through the setters.
 */
#include "messaging/data/ZMAggregatedDelivery.h"

#include <gtest/gtest.h>

namespace qrx {
namespace {

// Case and spaces count: "Some" and "all " both fall to None, as does the empty text. "none" gives
// None too, so it cannot be told from an unknown word.
TEST(ZMAggregatedDeliveryTest, OnlyTheExactWordsSomeAndAllCount) {
    const std::pair<const char*, ZMDeliveryAmount> cases[] = {
        {"some", ZMDeliveryAmountSome}, {"all", ZMDeliveryAmountAll},  {"Some", ZMDeliveryAmountNone},
        {"ALL", ZMDeliveryAmountNone},  {"none", ZMDeliveryAmountNone}, {"", ZMDeliveryAmountNone},
        {"x", ZMDeliveryAmountNone},    {"all ", ZMDeliveryAmountNone},
    };
    for (const auto& [text, amount] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseDeliveryAmount(text), amount);
    }
}

// The second object has no total key and gives 0, while its read amount is present; one missing
// key does not affect the others.
TEST(ZMAggregatedDeliveryTest, MissingAmountsAreNoneAndAMissingTotalIsZero) {
    const ZMAggregatedDelivery delivery(
        std::make_shared<ZMJson>(R"({"total":3,"read":"some","delivered":"all"})"));
    EXPECT_EQ(delivery.getTotal(), 3);
    EXPECT_EQ(delivery.getRead(), ZMDeliveryAmountSome);
    EXPECT_EQ(delivery.getUndelivered(), ZMDeliveryAmountNone);
    EXPECT_EQ(delivery.getDelivered(), ZMDeliveryAmountAll);
    EXPECT_EQ(delivery.getFailed(), ZMDeliveryAmountNone);
    EXPECT_EQ(delivery.getSent(), ZMDeliveryAmountNone);
    EXPECT_EQ(ZMAggregatedDelivery(std::make_shared<ZMJson>(R"({"read":"all"})")).getTotal(), 0);
}

// A value of the wrong type is treated like an unknown word: the number 5 under undelivered gives
// None.
TEST(ZMAggregatedDeliveryTest, AmountsMapExactly) {
    const ZMAggregatedDelivery delivery(std::make_shared<ZMJson>(
        R"({"total":4,"read":"none","delivered":"ALL","sent":"some","failed":"all","undelivered":5})"));
    EXPECT_EQ(delivery.getTotal(), 4);
    EXPECT_EQ(delivery.getRead(), ZMDeliveryAmountNone);
    EXPECT_EQ(delivery.getDelivered(), ZMDeliveryAmountNone);
    EXPECT_EQ(delivery.getSent(), ZMDeliveryAmountSome);
    EXPECT_EQ(delivery.getFailed(), ZMDeliveryAmountAll);
    EXPECT_EQ(delivery.getUndelivered(), ZMDeliveryAmountNone);
}

TEST(ZMAggregatedDeliveryTest, SettersStoreTheMappedAmount) {
    // The total is text here, and "4" is not converted, so it reads as 0.
    ZMAggregatedDelivery delivery(std::make_shared<ZMJson>(R"({"total":"4","read":"all"})"));
    EXPECT_EQ(delivery.getTotal(), 0);
    EXPECT_EQ(delivery.getRead(), ZMDeliveryAmountAll);
    delivery.setTotal(2);
    // An unknown word overwrites rather than being ignored: read was All from the JSON and is None
    // afterwards.
    delivery.setRead("Some");
    delivery.setUndelivered("some");
    delivery.setDelivered("all");
    delivery.setFailed("");
    delivery.setSent("some");
    EXPECT_EQ(delivery.getTotal(), 2);
    EXPECT_EQ(delivery.getRead(), ZMDeliveryAmountNone);
    EXPECT_EQ(delivery.getUndelivered(), ZMDeliveryAmountSome);
    EXPECT_EQ(delivery.getDelivered(), ZMDeliveryAmountAll);
    EXPECT_EQ(delivery.getFailed(), ZMDeliveryAmountNone);
    EXPECT_EQ(delivery.getSent(), ZMDeliveryAmountSome);
}

}  // namespace
}  // namespace qrx
