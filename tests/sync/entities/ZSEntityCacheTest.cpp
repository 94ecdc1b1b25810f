/*
 * Pins down the rules of the local cache, which holds an entity's own snapshot and, for lists and
 * maps, its items by index or key. For items, event ids decide which state wins, and a removal
 * stays behind as a tombstone that competes by its id like any other state. Walks go along links
 * and bounds that a page or an added item has proved, so a neighbour can be cached and still not
 * be found. Small builders make the snapshots, and next() and walk() turn the cache's answers into
 * plain keys that are easy to compare.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sync/entities/ZSEntityCache.h"

namespace qrx {
namespace {

// Derives the revision from the event id, so snapshot(2) has revision "r2". Each call makes a new
// object, which lets the tests tell by pointer whether a snapshot was kept or replaced.
std::shared_ptr<CachedEntity> snapshot(int32_t lastEventId, optional<int64_t> expires = {},
                                       optional<int64_t> updated = {}, nlohmann::json data = {{"v", 1}}) {
    return std::make_shared<CachedEntity>("ET1", std::move(data), "r" + std::to_string(lastEventId), lastEventId,
                                          expires, updated);
}

TEST(CachedEntity, NullDataIsStoredAsAnEmptyObject) {
    // A default json value is null and becomes {}. Other empty values, such as the array below,
    // stay as they are.
    EXPECT_EQ(snapshot(1, {}, {}, nlohmann::json())->data, nlohmann::json::object());
    EXPECT_EQ(snapshot(1, {}, {}, nlohmann::json::array())->data, nlohmann::json::array());
    EXPECT_FALSE(snapshot(1)->removed);
}

// With one side missing, the other comes back as the same object. With both present, the incoming
// state wins and the current one supplies just the dates that the incoming one lacks.
TEST(MergeCachedEntity, TakesTheIncomingStateAndFillsInMissingDates) {
    const auto current = snapshot(1, int64_t{4102444800}, int64_t{100});
    EXPECT_EQ(mergeCachedEntity(current, nullptr), current);
    const auto first = snapshot(2);
    EXPECT_EQ(mergeCachedEntity(nullptr, first), first);

    // The incoming snapshot has an update date of 200 but no expiry. The result keeps 200 and
    // takes the expiry 4102444800 from the current snapshot.
    const auto merged = mergeCachedEntity(current, snapshot(2, {}, int64_t{200}, {{"v", 2}}));
    EXPECT_EQ(merged->lastEventId, 2);
    EXPECT_EQ(merged->revision, "r2");
    EXPECT_EQ(merged->data, (nlohmann::json{{"v", 2}}));
    EXPECT_EQ(merged->dateExpires, int64_t{4102444800});
    EXPECT_EQ(merged->dateUpdated, int64_t{200});
    EXPECT_EQ(current->lastEventId, 1) << "snapshots are replaced, never changed";

    // Both of its dates are set to 1, so a date copied from a removed state would show up in the
    // result.
    auto tombstone = snapshot(3, int64_t{1}, int64_t{1});
    tombstone->removed = true;
    const auto revived = snapshot(4);
    EXPECT_EQ(mergeCachedEntity(tombstone, revived), revived);
    EXPECT_EQ(revived->dateExpires, std::nullopt);
}

// Uses the entity's own snapshot and no items, so the key type does not matter here.
TEST(ZSEntityCache, OnlyIfNewerKeepsASnapshotOfTheSameEvent) {
    ZSEntityCache<bool> cache;
    const auto first = snapshot(5);
    // An empty cache takes the first snapshot even with the check on.
    ASSERT_TRUE(cache.update(first, true));
    // Equal counts as not newer: with 5 cached, both 5 and 4 are refused with nullopt, and the
    // first object stays.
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

// The item part of the cache, keyed by list index unless a test says otherwise.
using ListCache = ZSEntityCache<int64_t>;
using Page = std::vector<ListCache::KeyedSnapshot>;
constexpr ZSQueryOrder kAscending = ZSQueryOrder::Ascending;
constexpr ZSQueryOrder kDescending = ZSQueryOrder::Descending;

// Text as data lets a test tell the cached state from the incoming one. There are no dates, so
// nothing about them can hide a mistake in the choice of state.
std::shared_ptr<CachedEntity> item(int32_t lastEventId, const std::string& data = "v") {
    return std::make_shared<CachedEntity>("ES1", nlohmann::json(data), "r" + std::to_string(lastEventId), lastEventId,
                                          std::nullopt, std::nullopt);
}

// The items at the given keys, each with event id 1 and its key as data.
Page page(const std::vector<int64_t>& keys) {
    Page result;
    // With event id 1, a later removal or write with id 2 is newer than anything a page put in.
    for (int64_t key : keys) result.emplace_back(key, item(1, std::to_string(key)));
    return result;
}

// The key nextItem answers, or -1 for nothing.
int64_t next(const ListCache& cache, int64_t key, ZSQueryOrder order) {
    const auto found = cache.nextItem(key, order);
    // -1 is free to mean nothing because the tests use no negative index.
    return found ? found->first : -1;
}

// The keys of a walk from the first item in that order, as far as the cache
// proves the way.
template <typename K>
std::vector<K> walk(const ZSEntityCache<K>& cache, ZSQueryOrder order) {
    std::vector<K> keys;
    // An unknown end gives an empty walk and a missing link ends it early, so a short result can
    // mean unproved as well as absent.
    for (auto at = cache.firstItem(order); at; at = cache.nextItem(at->first, order)) keys.push_back(at->first);
    return keys;
}

TEST(ZSEntityCacheItems, APageLinksItsItemsInBothDirections) {
    ListCache cache;
    // Ascending 5, 6, 7 read from the start, with a next token.
    cache.mergePage(page({5, 6, 7}), true, false);
    struct Step {
        int64_t from;
        ZSQueryOrder order;
        int64_t expected;
    };
    // 7 has no proved successor, 5 is the first item, and 4 is not cached at all; all three answer
    // -1.
    for (const Step& step : std::vector<Step>{{5, kAscending, 6},
                                              {6, kAscending, 7},
                                              {7, kAscending, -1},
                                              {7, kDescending, 6},
                                              {6, kDescending, 5},
                                              {5, kDescending, -1},
                                              {4, kAscending, -1}}) {
        EXPECT_EQ(next(cache, step.from, step.order), step.expected)
            << "from " << step.from << " order " << static_cast<int>(step.order);
    }
    EXPECT_TRUE(cache.isBoundary(5, kDescending));
    EXPECT_FALSE(cache.isBoundary(7, kAscending)) << "a next token leaves the end open";
    EXPECT_EQ(walk(cache, kAscending), (std::vector<int64_t>{5, 6, 7}));
    EXPECT_EQ(walk(cache, kDescending), std::vector<int64_t>{}) << "the last key is unknown";

    // Without a next token the page holds the last item.
    cache.mergePage(page({5, 6, 7}), false, true);
    EXPECT_TRUE(cache.isBoundary(7, kAscending));
    EXPECT_FALSE(cache.isBoundary(7, kDescending));
    EXPECT_EQ(walk(cache, kDescending), (std::vector<int64_t>{7, 6, 5}));
}

// Links join neighbours inside one page. Two pages stay apart until a third one bridges them.
TEST(ZSEntityCacheItems, PagesAreLinkedOnlyWithinThemselvesAndLinksStay) {
    ListCache cache;
    cache.mergePage(page({1, 2}), true, false);
    // False for the first flag means that the page does not prove a start. It does not withdraw
    // the start known from the page before, or the walks below could not begin at 1.
    cache.mergePage(page({4, 5}), false, false);
    EXPECT_EQ(next(cache, 2, kAscending), -1) << "nothing proves 4 follows 2";
    EXPECT_EQ(next(cache, 4, kDescending), -1);
    // A later page across both keeps every link and adds its own.
    cache.mergePage(page({2, 3, 4}), false, false);
    EXPECT_EQ(walk(cache, kAscending), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // A page that holds only 2 does not cut the links it lies between.
    cache.mergePage(page({2}), false, false);
    EXPECT_EQ(walk(cache, kAscending), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(ZSEntityCacheItems, WalksStepOverTombstones) {
    ListCache cache;
    cache.mergePage(page({4, 5, 6, 7, 8}), true, true);
    // Removal event 2 beats the page's event 1, so 6 and 7 become tombstones. Their links stay,
    // which is what lets a walk pass from 5 to 8.
    cache.markItemRemoved(6, 2);
    cache.markItemRemoved(7, 2);
    EXPECT_EQ(next(cache, 5, kAscending), 8);
    EXPECT_EQ(next(cache, 8, kDescending), 5);
    EXPECT_EQ(cache.findItem(6), std::nullopt);
    // Removed ends: the walk starts at the first live item.
    cache.markItemRemoved(4, 2);
    cache.markItemRemoved(8, 2);
    EXPECT_EQ(walk(cache, kAscending), (std::vector<int64_t>{5}));
    EXPECT_EQ(walk(cache, kDescending), (std::vector<int64_t>{5}));
    // Now every entry is a tombstone. The bounds are known, but there is no live item to start
    // from.
    cache.markItemRemoved(5, 2);
    EXPECT_EQ(cache.firstItem(kAscending), std::nullopt);
    EXPECT_EQ(next(cache, 4, kAscending), -1) << "stepping past the highest entry finds nothing";
}

// Three results are possible: the incoming state is stored and returned, the cached one is kept
// and returned, or nothing comes back. Nothing comes back when onlyIfNewer turns an older or equal
// state away, or when a tombstone wins, since there is no live item to return.
TEST(ZSEntityCacheItems, StoreItemKeepsAStateAtLeastAsNew) {
    struct Case {
        const char* name;
        bool tombstone;    // the cached state is a removal at event 5
        int32_t incoming;  // the stored snapshot's event id
        bool onlyIfNewer;
        bool stored;    // the incoming snapshot replaced the cached one
        bool answered;  // something came back
    };
    for (const Case& c : std::vector<Case>{{"equal id", false, 5, false, false, true},
                                           {"equal id, only if newer", false, 5, true, false, false},
                                           {"older", false, 4, false, false, true},
                                           {"newer, only if newer", false, 6, true, true, true},
                                           {"equal to a tombstone", true, 5, false, false, false},
                                           {"newer than a tombstone", true, 6, true, true, true}}) {
        SCOPED_TRACE(c.name);
        ListCache cache;
        const auto cached = item(5, "cached");
        if (c.tombstone) {
            // The key has not been seen before, so this creates a tombstone with event id 5 from
            // nothing.
            cache.markItemRemoved(3, 5);
        } else {
            cache.storeItem(3, cached, false);
        }
        const auto incoming = item(c.incoming, "incoming");
        const auto answer = cache.storeItem(3, incoming, c.onlyIfNewer);
        ASSERT_EQ(answer.has_value(), c.answered);
        if (c.answered) {
            // When the incoming state lost, the answer is the cached item, so the caller still
            // gets the state that counts.
            EXPECT_EQ((*answer)->data, c.stored ? "incoming" : "cached");
        }
        const auto found = cache.findItem(3);
        if (c.stored) {
            ASSERT_TRUE(found);
            EXPECT_EQ((*found)->data, "incoming");
        } else {
            // A kept item is still found, and a kept tombstone still hides the key.
            EXPECT_EQ(found.has_value(), !c.tombstone);
            if (found) {
                EXPECT_EQ(*found, cached);
            }
        }
    }
}

TEST(ZSEntityCacheItems, StoreItemWidensTheKnownBoundsOnly) {
    ListCache cache;
    // Stored before any page. One item alone does not prove where the list ends, so 9 is no bound.
    cache.storeItem(9, item(1), false);
    EXPECT_FALSE(cache.isBoundary(9, kAscending)) << "no bound is known before a page proved one";
    // Sets the bounds to 5 and 7. Afterwards 3 and 12 lie outside and move them, while 6 lies
    // inside and does not.
    cache.mergePage(page({5, 6, 7}), true, true);
    cache.storeItem(3, item(1), false);
    cache.storeItem(12, item(1), false);
    cache.storeItem(6, item(2), false);
    EXPECT_TRUE(cache.isBoundary(3, kDescending));
    EXPECT_TRUE(cache.isBoundary(12, kAscending));
    // The first key has moved to 3, so 5 is no longer the start.
    EXPECT_FALSE(cache.isBoundary(5, kDescending));
    // A new bound is not linked to the old one.
    EXPECT_EQ(walk(cache, kAscending), (std::vector<int64_t>{3}));
}

TEST(ZSEntityCacheItems, ARemovalOlderThanTheCachedStateChangesNothing) {
    ListCache cache;
    const auto cached = item(5);
    cache.storeItem(3, cached, false);
    // The cached state has event 5, so removals at 4 and 5 both lose. The removal at 6 is the
    // first to take effect.
    cache.markItemRemoved(3, 4);
    cache.markItemRemoved(3, 5);
    EXPECT_EQ(cache.findItem(3), cached);
    cache.markItemRemoved(3, 6);
    EXPECT_EQ(cache.findItem(3), std::nullopt);
    // Only a newer state brings the item back.
    EXPECT_EQ(cache.storeItem(3, item(6), false), std::nullopt);
    EXPECT_EQ(cache.findItem(3), std::nullopt);
    EXPECT_TRUE(cache.storeItem(3, item(7), false));
    EXPECT_TRUE(cache.findItem(3));
    // A removal of a key never seen leaves a tombstone that hides an older write.
    cache.markItemRemoved(8, 9);
    EXPECT_EQ(cache.storeItem(8, item(9), true), std::nullopt);
    EXPECT_EQ(cache.findItem(8), std::nullopt);
}

// A remote update (event 10) or removal (event 10) that arrived before a page
// or an own add result carrying an older state of the item.
TEST(ZSEntityCacheItems, APageOrAnAddedItemKeepsANewerCachedState) {
    enum class Cached { Item, Tombstone };
    enum class Incoming { Page, AddedItem };
    struct Case {
        Cached cached;
        Incoming incoming;
        int32_t incomingId;
        bool keepsCached;
    };
    // The cached state has event 10 in all rows. An incoming 9 or 10 loses and 11 wins, whether
    // the cached state is an item or a tombstone.
    for (const Case& c : std::vector<Case>{{Cached::Item, Incoming::Page, 9, true},
                                           {Cached::Item, Incoming::Page, 10, true},
                                           {Cached::Item, Incoming::Page, 11, false},
                                           {Cached::Tombstone, Incoming::Page, 10, true},
                                           {Cached::Tombstone, Incoming::Page, 11, false},
                                           {Cached::Item, Incoming::AddedItem, 9, true},
                                           {Cached::Tombstone, Incoming::AddedItem, 9, true},
                                           {Cached::Tombstone, Incoming::AddedItem, 11, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << (c.cached == Cached::Item ? "item" : "tombstone") << " at 10, "
                     << (c.incoming == Incoming::Page ? "page" : "added item") << " at " << c.incomingId);
        ListCache cache;
        const auto cached = item(10, "remote");
        if (c.cached == Cached::Item) {
            cache.storeItem(6, cached, false);
        } else {
            cache.markItemRemoved(6, 10);
        }
        if (c.incoming == Incoming::Page) {
            // The neighbours 5 and 7 surround the contested key, so the walk shows whether the
            // page linked through 6 even when a tombstone stays there.
            cache.mergePage({{5, item(1)}, {6, item(c.incomingId, "read")}, {7, item(1)}}, true, true);
            // Linked through 6 whichever state it keeps.
            EXPECT_EQ(walk(cache, kAscending),
                      (c.keepsCached && c.cached == Cached::Tombstone ? std::vector<int64_t>{5, 7}
                                                                      : std::vector<int64_t>{5, 6, 7}));
        } else {
            // Answers nothing because key 6 already had an entry, and does so even in the row
            // where event 11 replaces the tombstone.
            EXPECT_EQ(cache.insertAddedItem(6, item(c.incomingId, "read")), std::nullopt);
        }
        const auto found = cache.findItem(6);
        if (!c.keepsCached) {
            ASSERT_TRUE(found);
            EXPECT_EQ((*found)->data, "read");
        } else if (c.cached == Cached::Item) {
            // Compares pointers, so the cached object itself must have survived and not a copy of
            // it.
            EXPECT_EQ(found, cached);
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

TEST(ZSEntityCacheItems, AnAddedItemOverAnOlderOneTakesItsDates) {
    ListCache cache;
    cache.storeItem(6, std::make_shared<CachedEntity>("ES1", "old", "r1", 1, int64_t{500}, int64_t{100}), false);
    // The new item has no expiry and takes 500 from the older one. Its own update date, 200, is
    // kept over the old 100.
    cache.insertAddedItem(6, std::make_shared<CachedEntity>("ES1", "new", "r2", 2, std::nullopt, int64_t{200}));
    const auto found = cache.findItem(6);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->data, "new");
    EXPECT_EQ((*found)->dateExpires, int64_t{500});
    EXPECT_EQ((*found)->dateUpdated, int64_t{200});
}

// Adds 10 to a list of 5, 6, 7. A link from 7 to 10 claims that nothing lies between them, which
// needs a known end and no other entry in the gap.
TEST(ZSEntityCacheItems, AnAddedItemFollowsTheLastItemOnlyWhenThatEndIsKnown) {
    struct Case {
        const char* name;
        bool endKnown;
        bool removedAboveEnd;  // a tombstone at 9, above the known end 7
        bool linked;
        bool lastKeyMoves;
    };
    for (const Case& c : std::vector<Case>{{"end unknown", false, false, false, false},
                                           {"end known", true, false, true, true},
                                           {"an entry between", true, true, false, true}}) {
        SCOPED_TRACE(c.name);
        ListCache cache;
        cache.mergePage(page({5, 6, 7}), true, c.endKnown);
        // The tombstone at 9 lies between 7 and 10, so they are not linked. The last key still
        // moves to 10, as the end was known.
        if (c.removedAboveEnd) cache.markItemRemoved(9, 1);
        const auto added = item(2, "added");
        // The key is new, so the same object comes back, also when the end is unknown.
        EXPECT_EQ(cache.insertAddedItem(10, added), added);
        EXPECT_EQ(next(cache, 10, kDescending), c.linked ? 7 : -1);
        EXPECT_EQ(next(cache, 7, kAscending), c.linked ? 10 : -1);
        EXPECT_EQ(cache.isBoundary(10, kAscending), c.lastKeyMoves);
        // Holds in all three rows: either the end was not known or it has moved on to 10.
        EXPECT_FALSE(cache.isBoundary(7, kAscending));
        EXPECT_TRUE(cache.isBoundary(5, kDescending)) << "the first key stays";
    }
    // No page has proved an end here, so adding 1 and then 2 does not link them.
    ListCache empty;
    empty.insertAddedItem(1, item(1));
    empty.insertAddedItem(2, item(2));
    EXPECT_EQ(next(empty, 2, kDescending), -1);
    EXPECT_EQ(next(empty, 1, kAscending), -1);
}

// The order of the keys must not depend on whether char is signed. The byte 0x80 is 128 unsigned
// and sorts after "b", which is 98; as a signed value it would be -128 and come first.
TEST(ZSEntityCacheItems, MapKeysSortByUnsignedBytesAPrefixFirst) {
    ZSEntityCache<std::string> cache;
    std::vector<ZSEntityCache<std::string>::KeyedSnapshot> keys;
    // The keys are handed over out of order, so the walks below also show that links follow key
    // order and not the order in the page.
    for (const char* key : {"b", "ab", "a", "\x80"}) keys.emplace_back(key, item(1, key));
    cache.mergePage(keys, true, true);
    EXPECT_EQ(walk(cache, kAscending), (std::vector<std::string>{"a", "ab", "b", "\x80"}));
    EXPECT_EQ(walk(cache, kDescending), (std::vector<std::string>{"\x80", "b", "ab", "a"}));
    EXPECT_TRUE(cache.isBoundary("\x80", kAscending));
    // The explicit length keeps the zero byte in the key. A comparison that stopped at the zero
    // byte would take this key for the bound "\x80".
    EXPECT_FALSE(cache.isBoundary(std::string("\x80\0", 2), kAscending)) << "equal keys have equal lengths";
    // Without inclusive the lookup goes on to the key after the cursor, from "ab" to "b".
    EXPECT_EQ(cache.lookupItem(ZSItemId::forKey("ab"), kAscending, false)->first, "b");
}

TEST(ZSEntityCacheItems, LookupItemStartsAtTheCursorOrTheFirstItem) {
    ListCache cache;
    cache.mergePage(page({5, 6, 7}), true, true);
    // Puts a tombstone in the middle, so the table can test both a cursor next to it and one on
    // it.
    cache.markItemRemoved(6, 2);
    struct Case {
        ZSItemId cursor;
        ZSQueryOrder order;
        bool inclusive;
        int64_t expected;
    };
    // Without a cursor the lookup takes the first item in the given order, whatever inclusive
    // says. From 5, exclusive ascending steps over the tombstone at 6 and gives 7. A cursor on 6
    // finds nothing when inclusive but can still step down to 5, and 9 is not cached and finds
    // nothing.
    for (const Case& c : std::vector<Case>{{ZSItemId(), kAscending, false, 5},
                                           {ZSItemId(), kDescending, true, 7},
                                           {ZSItemId::forIndex(5), kAscending, true, 5},
                                           {ZSItemId::forIndex(5), kAscending, false, 7},
                                           {ZSItemId::forIndex(6), kAscending, true, -1},
                                           {ZSItemId::forIndex(6), kDescending, false, 5},
                                           {ZSItemId::forIndex(9), kDescending, true, -1},
                                           {ZSItemId::forKey("5"), kAscending, true, 5}}) {
        const auto found = cache.lookupItem(c.cursor, c.order, c.inclusive);
        EXPECT_EQ(found ? found->first : -1, c.expected)
            << (c.cursor.index ? std::to_string(*c.cursor.index) : "none") << " order " << static_cast<int>(c.order)
            << " inclusive " << c.inclusive;
    }
}

// Clearing drops items, links and both bounds, so walks find nothing until a new page proves an
// end. The entity's own snapshot stays, checked by pointer.
TEST(ZSEntityCacheItems, ClearItemsForgetsItemsAndBoundsButNotTheContext) {
    ListCache cache;
    const auto context = cache.update(snapshot(3), false);
    cache.mergePage(page({5, 6, 7}), true, true);
    cache.clearItems();
    EXPECT_EQ(cache.firstItem(kAscending), std::nullopt);
    EXPECT_EQ(cache.findItem(6), std::nullopt);
    EXPECT_FALSE(cache.isBoundary(5, kDescending));
    EXPECT_FALSE(cache.isBoundary(7, kAscending));
    EXPECT_EQ(cache.current(), *context);
    // Items added meanwhile are found by a walk that asks again.
    cache.mergePage(page({7, 8}), false, true);
    EXPECT_EQ(walk(cache, kDescending), (std::vector<int64_t>{8, 7}));
}

TEST(ZSEntityCacheItems, ATombstoneHasNoDataSidOrDates) {
    const auto tombstone = makeTombstone(12);
    EXPECT_TRUE(tombstone->removed);
    // The null matters: the constructor turns null data into {}, as the first test shows, so a
    // tombstone must end up with null in spite of that.
    EXPECT_TRUE(tombstone->data.is_null());
    // The event id is the one value a tombstone carries, and it is what later states are compared
    // with.
    EXPECT_EQ(tombstone->lastEventId, 12);
    EXPECT_EQ(tombstone->sid, "");
    EXPECT_EQ(tombstone->revision, "");
    EXPECT_EQ(tombstone->dateExpires, std::nullopt);
    EXPECT_EQ(tombstone->dateUpdated, std::nullopt);
}

}  // namespace
}  // namespace qrx
