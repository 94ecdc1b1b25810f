#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// A snapshot of an entity's own state, or of one collection item. Caches
// replace snapshots rather than change them.
struct CachedEntity {
    CachedEntity(std::string sid, nlohmann::json data, std::string revision, int32_t lastEventId,
                 optional<int64_t> dateExpires, optional<int64_t> dateUpdated);

    std::string sid;
    nlohmann::json data;  // never null: a null given is stored as an empty object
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

// The cached state of one entity, and of its items by key K (lists and maps;
// documents use bool and keep no items).
template <typename K>
class ZSEntityCache {
public:
    // With onlyIfNewer, a snapshot whose lastEventId is not above the current
    // one's changes nothing and nothing is answered; otherwise the merge is
    // stored and answered.
    optional<std::shared_ptr<CachedEntity>> update(const std::shared_ptr<CachedEntity>& entity, bool onlyIfNewer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (onlyIfNewer && current_ && entity && current_->lastEventId >= entity->lastEventId) return {};
        current_ = mergeCachedEntity(current_, entity);
        return current_;
    }

    std::shared_ptr<CachedEntity> current() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }

    void clearItems() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

protected:
    mutable std::mutex mutex_;
    std::shared_ptr<CachedEntity> current_;
    std::map<K, std::shared_ptr<CachedEntity>> items_;
};

}  // namespace qrx
