#include <gtest/gtest.h>

#include <memory>

#include "sync/entities/ZSEntityCache.h"

namespace qrx {
namespace {

std::shared_ptr<CachedEntity> snapshot(int32_t lastEventId, optional<int64_t> expires = {},
                                       optional<int64_t> updated = {}, nlohmann::json data = {{"v", 1}}) {
    return std::make_shared<CachedEntity>("ET1", std::move(data), "r" + std::to_string(lastEventId), lastEventId,
                                          expires, updated);
}

TEST(CachedEntity, NullDataIsStoredAsAnEmptyObject) {
    EXPECT_EQ(snapshot(1, {}, {}, nlohmann::json())->data, nlohmann::json::object());
    EXPECT_EQ(snapshot(1, {}, {}, nlohmann::json::array())->data, nlohmann::json::array());
    EXPECT_FALSE(snapshot(1)->removed);
}

TEST(MergeCachedEntity, TakesTheIncomingStateAndFillsInMissingDates) {
    const auto current = snapshot(1, int64_t{4102444800}, int64_t{100});
    EXPECT_EQ(mergeCachedEntity(current, nullptr), current);
    const auto first = snapshot(2);
    EXPECT_EQ(mergeCachedEntity(nullptr, first), first);

    const auto merged = mergeCachedEntity(current, snapshot(2, {}, int64_t{200}, {{"v", 2}}));
    EXPECT_EQ(merged->lastEventId, 2);
    EXPECT_EQ(merged->revision, "r2");
    EXPECT_EQ(merged->data, (nlohmann::json{{"v", 2}}));
    EXPECT_EQ(merged->dateExpires, int64_t{4102444800});
    EXPECT_EQ(merged->dateUpdated, int64_t{200});
    EXPECT_EQ(current->lastEventId, 1) << "snapshots are replaced, never changed";

    auto tombstone = snapshot(3, int64_t{1}, int64_t{1});
    tombstone->removed = true;
    const auto revived = snapshot(4);
    EXPECT_EQ(mergeCachedEntity(tombstone, revived), revived);
    EXPECT_EQ(revived->dateExpires, std::nullopt);
}

TEST(ZSEntityCache, OnlyIfNewerKeepsASnapshotOfTheSameEvent) {
    ZSEntityCache<bool> cache;
    const auto first = snapshot(5);
    ASSERT_TRUE(cache.update(first, true));
    EXPECT_EQ(cache.update(snapshot(5), true), std::nullopt);
    EXPECT_EQ(cache.update(snapshot(4), true), std::nullopt);
    EXPECT_EQ(cache.current(), first);

    const auto newer = cache.update(snapshot(6), true);
    ASSERT_TRUE(newer);
    EXPECT_EQ((*newer)->lastEventId, 6);
    // Without the check an older snapshot is taken as it comes.
    EXPECT_EQ((*cache.update(snapshot(2), false))->lastEventId, 2);
    EXPECT_EQ(cache.current()->lastEventId, 2);
}

}  // namespace
}  // namespace qrx
