#include "messaging/data/ZMHTTPRequesterCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "messaging/data/ZMChannelDescriptor.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using testing::LogCapture;
using testing::ScopedLogger;
using ::testing::ElementsAre;

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMillisecond = 1000000;

class ZMHTTPRequesterCacheTest : public ::testing::Test {
protected:
    ZMHTTPRequesterCache make(int32_t ttl) {
        return ZMHTTPRequesterCache(ttl, [this] { return now; });
    }

    int64_t now = 1000 * kSecond;
    ZMHTTPRequesterCache cache = make(5);
};

TEST_F(ZMHTTPRequesterCacheTest, AnEntryLivesExactlyItsTtl) {
    const auto json = std::make_shared<ZMJson>(R"({"a":1})");
    cache.setUserChannel("CH1", json);
    now += 4999 * kMillisecond;
    EXPECT_EQ(cache.getUserChannel("CH1"), json);
    now += 1 * kMillisecond;
    EXPECT_EQ(cache.getUserChannel("CH1"), nullptr);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(ZMHTTPRequesterCacheTest, AnExpiredEntryIsGoneForTheNextLookup) {
    ScopedLogger logger(0);
    LogCapture log;
    cache.setUser("alice", std::make_shared<ZMJson>());
    now += 5 * kSecond;
    EXPECT_EQ(cache.getUser("alice"), nullptr);
    log.sync();
    EXPECT_TRUE(log.contains("cache found alice"));
    EXPECT_TRUE(log.contains("cache elapsed 5"));
    log.clear();
    EXPECT_EQ(cache.getUser("alice"), nullptr);
    log.sync();
    EXPECT_TRUE(log.contains("cache get for user alice"));
    EXPECT_FALSE(log.contains("cache found "));
}

TEST_F(ZMHTTPRequesterCacheTest, ATtlBelowOneBecomesFive) {
    for (int32_t ttl : {0, -1, -100}) {
        SCOPED_TRACE(ttl);
        ZMHTTPRequesterCache other = make(ttl);
        EXPECT_EQ(other.ttlSeconds(), 5);
        other.setPublicChannel("CH1", std::make_shared<ZMJson>());
        now += 4999 * kMillisecond;
        EXPECT_NE(other.getPublicChannel("CH1"), nullptr);
        now += kMillisecond;
        EXPECT_EQ(other.getPublicChannel("CH1"), nullptr);
    }
    EXPECT_EQ(make(1).ttlSeconds(), 1);
}

TEST_F(ZMHTTPRequesterCacheTest, AStoreReplacesTheValueAndRestartsTheAge) {
    const auto second = std::make_shared<ZMJson>(R"({"v":2})");
    cache.setPublicChannel("CH1", std::make_shared<ZMJson>(R"({"v":1})"));
    now += 4 * kSecond;
    cache.setPublicChannel("CH1", second);
    now += 4 * kSecond;
    EXPECT_EQ(cache.getPublicChannel("CH1"), second);
    now += kSecond;
    EXPECT_EQ(cache.getPublicChannel("CH1"), nullptr);
}

TEST_F(ZMHTTPRequesterCacheTest, TheSixKindsAreIndependent) {
    cache.setPublicChannel("k", std::make_shared<ZMJson>());
    EXPECT_EQ(cache.getUserChannel("k"), nullptr);
    EXPECT_EQ(cache.getUser("k"), nullptr);
    EXPECT_EQ(cache.getUserChannelList("k"), nullptr);
    EXPECT_EQ(cache.getUserList("k"), nullptr);
    EXPECT_EQ(cache.getDeliveryReceiptList("k"), nullptr);
    EXPECT_NE(cache.getPublicChannel("k"), nullptr);

    cache.setUserList("k", "next", {});
    EXPECT_EQ(cache.getUserChannelList("k"), nullptr);
    EXPECT_EQ(cache.getDeliveryReceiptList("k"), nullptr);
    ASSERT_NE(cache.getUserList("k"), nullptr);
    EXPECT_EQ(cache.getUserList("k")->getNextToken(), "next");
}

TEST_F(ZMHTTPRequesterCacheTest, AChangedJsonIsSeenByTheNextLookupWithItsAgeKept) {
    cache.setUserChannel("CH1", std::make_shared<ZMJson>(R"({"unread_messages_count":3})"));
    now += 3 * kSecond;
    cache.getUserChannel("CH1")->setInt("unread_messages_count", 7);
    const auto again = cache.getUserChannel("CH1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getOptionalInt("unread_messages_count"), 7);
    now += 2 * kSecond;
    EXPECT_EQ(cache.getUserChannel("CH1"), nullptr);
}

TEST_F(ZMHTTPRequesterCacheTest, APageKeepsItsTokenAndSharesItsItems) {
    const std::shared_ptr<IZMChannelDescriptor> channel =
        std::make_shared<ZMChannelDescriptor>(std::make_shared<ZMJson>(R"({"sid":"CH1"})"), "");
    cache.setUserChannelList("", "T2", {channel});
    const auto page = cache.getUserChannelList("");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getNextToken(), "T2");
    EXPECT_THAT(page->getItems(), ElementsAre(channel));
}

TEST_F(ZMHTTPRequesterCacheTest, TheChannelListHitLineDiffersFromTheOthers) {
    ScopedLogger logger(0);
    LogCapture log;
    cache.setUserChannelList("T", "", {});
    cache.getUserChannelList("T");
    log.sync();
    EXPECT_TRUE(log.contains("cache set for user channel list T"));
    EXPECT_TRUE(log.contains("user channel list cache found T"));
}

// Keys never asked again do not stay: a store drops the expired entries of its kind.
TEST_F(ZMHTTPRequesterCacheTest, AStoreDropsTheExpiredEntriesOfItsKind) {
    for (int i = 0; i < 100; ++i) cache.setDeliveryReceiptList("page" + std::to_string(i), "", {});
    cache.setUser("alice", std::make_shared<ZMJson>());
    now += 3 * kSecond;
    cache.setDeliveryReceiptList("young", "", {});
    EXPECT_EQ(cache.size(), 102u);
    now += 2 * kSecond;
    cache.setDeliveryReceiptList("newest", "", {});
    // The hundred old pages went; "young" has not expired, and other kinds are left to their lookups.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_NE(cache.getDeliveryReceiptList("young"), nullptr);
    EXPECT_EQ(cache.getUser("alice"), nullptr);
}

TEST_F(ZMHTTPRequesterCacheTest, AStoreKeepsAnEntryRestoredSinceItsFirstStore) {
    cache.setUserList("a", "1", {});
    now += 3 * kSecond;
    cache.setUserList("a", "2", {});
    now += 2 * kSecond;
    cache.setUserList("b", "", {});
    ASSERT_NE(cache.getUserList("a"), nullptr);
    EXPECT_EQ(cache.getUserList("a")->getNextToken(), "2");
}

}  // namespace
}  // namespace qrx
