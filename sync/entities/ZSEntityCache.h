#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "foundation/optional.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/ZSItemKey.h"

namespace qrx {

// A snapshot of an entity's own state, or of one collection item. Caches
// replace snapshots rather than change them.
struct CachedEntity {
    CachedEntity(std::string sid, nlohmann::json data, std::string revision, int32_t lastEventId,
                 optional<int64_t> dateExpires, optional<int64_t> dateUpdated);

    std::string sid;
    nlohmann::json data;  // never null, except on a tombstone: a null given is stored as an empty object
    std::string revision;
    int32_t lastEventId = 0;
    optional<int64_t> dateExpires;  // seconds since the epoch
    optional<int64_t> dateUpdated;
    bool removed = false;  // only on the tombstones of a collection's item cache
};

// The snapshot to keep: the incoming one, taking the current dates where it
// has none; the current one when nothing comes in; the incoming one as it is
// when there is no current one or the current one is a tombstone.
std::shared_ptr<CachedEntity> mergeCachedEntity(const std::shared_ptr<CachedEntity>& current,
                                                const std::shared_ptr<CachedEntity>& incoming);

// What a removed item leaves in a collection's cache: no sid, revision, dates
// or data (a null one), only the event id of the removal.
std::shared_ptr<CachedEntity> makeTombstone(int32_t lastEventId);

// The cached state of one entity, and of its items by key K (lists: the
// index; maps: the key, ordered by unsigned bytes, a prefix first; documents
// use bool and keep no items).
//
// Every item entry records whether its neighbours in the map are known to be
// its neighbours in the collection; a walk follows such links and stops where
// one is missing, so the caller asks the service there. The first and last
// key, once a page proved them, end a walk without asking. Entries are never
// removed one by one: a removed item stays as a tombstone that walks step over.
template <typename K>
class ZSEntityCache {
public:
    using Snapshot = std::shared_ptr<CachedEntity>;
    using KeyedSnapshot = std::pair<K, Snapshot>;

    struct ItemEntry {
        Snapshot snapshot;      // never null once stored; may be a tombstone
        bool gapBefore = true;  // the next lower entry is not known to be the item before
        bool gapAfter = true;   // the next higher entry is not known to be the item after
    };

    // With onlyIfNewer, a snapshot whose lastEventId is not above the current
    // one's changes nothing and nothing is answered; otherwise the merge is
    // stored and answered.
    optional<Snapshot> update(const Snapshot& entity, bool onlyIfNewer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (onlyIfNewer && current_ && entity && current_->lastEventId >= entity->lastEventId) return {};
        current_ = mergeCachedEntity(current_, entity);
        return current_;
    }

    Snapshot current() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }

    // The live snapshot of the key; nothing for a tombstone.
    optional<Snapshot> findItem(const K& key) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = items_.find(key);
        if (it == items_.end() || it->second.snapshot->removed) return {};
        return it->second.snapshot;
    }

    // The list's own add result. A new key follows the known last item
    // directly only when that item is the next lower entry; otherwise the
    // entries in between may not be all there is. A cached state at least as
    // new as the added one stays (a remote update or removal may have come
    // first); nothing is answered for a key that was cached.
    optional<Snapshot> insertAddedItem(const K& key, const Snapshot& snapshot) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = items_.find(key);
        if (it != items_.end()) {
            if (it->second.snapshot->lastEventId < snapshot->lastEventId) {
                it->second.snapshot = mergeCachedEntity(it->second.snapshot, snapshot);
            }
            return {};
        }
        it = items_.emplace(key, ItemEntry{snapshot, true, true}).first;
        if (it != items_.begin()) {
            const auto lower = std::prev(it);
            if (lastKey_ && *lastKey_ == lower->first) {
                lower->second.gapAfter = false;
                it->second.gapBefore = false;
            }
        }
        if (lastKey_ && *lastKey_ < key) lastKey_ = key;
        return snapshot;
    }

    // A cached state at least as new stays: answered unless onlyIfNewer is
    // set or it is a tombstone. Otherwise the snapshot is merged in, the
    // known bounds widen to the key, and the stored snapshot is answered.
    optional<Snapshot> storeItem(const K& key, const Snapshot& snapshot, bool onlyIfNewer) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = items_.find(key);
        if (it != items_.end() && it->second.snapshot->lastEventId >= snapshot->lastEventId) {
            if (onlyIfNewer || it->second.snapshot->removed) return {};
            return it->second.snapshot;
        }
        if (it == items_.end()) it = items_.emplace(key, ItemEntry{}).first;
        it->second.snapshot = mergeCachedEntity(it->second.snapshot, snapshot);
        if (firstKey_ && key < *firstKey_) firstKey_ = key;
        if (lastKey_ && *lastKey_ < key) lastKey_ = key;
        return it->second.snapshot;
    }

    // Leaves a tombstone unless the cached state is at least as new; whether
    // it did.
    bool markItemRemoved(const K& key, int32_t lastEventId) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = items_.find(key);
        if (it != items_.end() && it->second.snapshot->lastEventId >= lastEventId) return false;
        if (it == items_.end()) it = items_.emplace(key, ItemEntry{}).first;
        it->second.snapshot = makeTombstone(lastEventId);
        return true;
    }

    // A live cached item takes the dates given; an absent one stays as it
    // was. The snapshot is replaced, not changed: readers may hold the old one.
    void updateItemDates(const K& key, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = items_.find(key);
        if (it == items_.end() || it->second.snapshot->removed) return;
        auto dated = std::make_shared<CachedEntity>(*it->second.snapshot);
        if (dateExpires) dated->dateExpires = dateExpires;
        if (dateUpdated) dated->dateUpdated = dateUpdated;
        it->second.snapshot = std::move(dated);
    }

    // One page of a query, in any order: its items become linked to one
    // another; reachedStart and reachedEnd make its lowest and highest key the
    // collection's bounds. A cached state at least as new as a page item's
    // stays: the page may have been read before a remote change arrived.
    void mergePage(std::vector<KeyedSnapshot> page, bool reachedStart, bool reachedEnd) {
        const auto less = items_.key_comp();
        std::sort(page.begin(), page.end(),
                  [&less](const KeyedSnapshot& a, const KeyedSnapshot& b) { return less(a.first, b.first); });
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t n = page.size();
        for (std::size_t i = 0; i < n; ++i) {
            ItemEntry& entry = items_[page[i].first];
            if (!entry.snapshot || entry.snapshot->lastEventId < page[i].second->lastEventId) {
                entry.snapshot = page[i].second;
            }
            entry.gapBefore = entry.gapBefore && i == 0;
            entry.gapAfter = entry.gapAfter && i == n - 1;
        }
        if (n == 0) return;
        if (reachedStart) firstKey_ = page.front().first;
        if (reachedEnd) lastKey_ = page.back().first;
    }

    // Whether the key is the collection's known end in that order.
    bool isBoundary(const K& key, ZSQueryOrder order) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const optional<K>& bound = ascending(order) ? lastKey_ : firstKey_;
        return bound && *bound == key;
    }

    // The collection's first live item in that order, once its bound is known.
    optional<KeyedSnapshot> firstItem(ZSQueryOrder order) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstItemLocked(order);
    }

    // The live item after the key in that order, when the cache proves it is
    // the next one; tombstones in between are stepped over.
    optional<KeyedSnapshot> nextItem(const K& key, ZSQueryOrder order) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return nextItemLocked(items_.find(key), order);
    }

    // A query's answer from the cache: from the first item without a cursor,
    // else the cursor's own item (inclusive) or the one after it.
    optional<KeyedSnapshot> lookupItem(const ZSItemId& cursor, ZSQueryOrder order, bool inclusive) const {
        const optional<K>& key = ZSItemKey<K>::of(cursor);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!key) return firstItemLocked(order);
        const auto it = items_.find(*key);
        if (!inclusive) return nextItemLocked(it, order);
        if (it == items_.end() || it->second.snapshot->removed) return {};
        return KeyedSnapshot(it->first, it->second.snapshot);
    }

    // Forgets every item and both bounds: while nothing follows the
    // collection, items may come and go past either end. The collection's own
    // snapshot stays.
    void clearItems() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
        firstKey_.reset();
        lastKey_.reset();
    }

protected:
    using Items = std::map<K, ItemEntry>;

    static bool ascending(ZSQueryOrder order) { return order == ZSQueryOrder::Ascending; }

    optional<KeyedSnapshot> firstItemLocked(ZSQueryOrder order) const {
        const optional<K>& bound = ascending(order) ? firstKey_ : lastKey_;
        if (!bound) return {};
        const auto it = items_.find(*bound);
        if (it == items_.end()) return {};
        if (!it->second.snapshot->removed) return KeyedSnapshot(it->first, it->second.snapshot);
        return nextItemLocked(it, order);
    }

    // Only the starting entry's link counts: a tombstone sits where an item
    // was, between the same neighbours.
    optional<KeyedSnapshot> nextItemLocked(typename Items::const_iterator it, ZSQueryOrder order) const {
        if (it == items_.end()) return {};
        if (ascending(order)) {
            if (it->second.gapAfter) return {};
            for (++it; it != items_.end(); ++it) {
                if (!it->second.snapshot->removed) return KeyedSnapshot(it->first, it->second.snapshot);
            }
            return {};
        }
        if (it->second.gapBefore) return {};
        while (it != items_.begin()) {
            --it;
            if (!it->second.snapshot->removed) return KeyedSnapshot(it->first, it->second.snapshot);
        }
        return {};
    }

    mutable std::mutex mutex_;
    Snapshot current_;
    Items items_;
    optional<K> firstKey_;
    optional<K> lastKey_;
};

}  // namespace qrx
