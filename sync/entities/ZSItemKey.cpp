/*
 * Builds the records handed to callers from a cache entry; it sits outside the header because that
 * only forward declares CachedEntity, whose members are read here.
 */
#include "sync/entities/ZSItemKey.h"

#include "sync/entities/ZSEntityCache.h"

namespace qrx {

std::shared_ptr<const tessel::ListItem> makeItem(int64_t index, const CachedEntity& snapshot) {
    return std::make_shared<const tessel::ListItem>(index, snapshot.data, snapshot.dateExpires, snapshot.dateUpdated);
}

std::shared_ptr<const tessel::MapItem> makeItem(const std::string& key, const CachedEntity& snapshot) {
    return std::make_shared<const tessel::MapItem>(key, snapshot.data, snapshot.dateExpires, snapshot.dateUpdated);
}

}  // namespace qrx
