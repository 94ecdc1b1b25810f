#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "sync/core/ListItem.h"
#include "sync/core/MapItem.h"
#include "sync/core/ZSItemId.h"

namespace qrx {

struct CachedEntity;

// What tells a list's items from a map's, by the key type of their cache: the
// index of a list, the key text of a map.
template <typename K>
struct ZSItemKey;

template <>
struct ZSItemKey<int64_t> {
    using Item = tessel::ListItem;
    static constexpr const char kReachedLastItemMessage[] = "Reached last item of the list";

    static const optional<int64_t>& of(const ZSItemId& id) { return id.index; }
    static ZSItemId cursor(int64_t index) { return ZSItemId::forIndex(index); }
};

template <>
struct ZSItemKey<std::string> {
    using Item = tessel::MapItem;
    static constexpr const char kReachedLastItemMessage[] = "Reached last item of the map";

    static const optional<std::string>& of(const ZSItemId& id) { return id.key; }
    static ZSItemId cursor(const std::string& key) { return ZSItemId::forKey(key); }
};

// Where a walk goes on after an item: its index or its key.
inline ZSItemId itemCursor(const tessel::ListItem& item) { return ZSItemId::forIndex(item.index); }
inline ZSItemId itemCursor(const tessel::MapItem& item) { return ZSItemId::forKey(item.key); }

// The caller's record of a cached item: its key, data and dates.
std::shared_ptr<const tessel::ListItem> makeItem(int64_t index, const CachedEntity& snapshot);
std::shared_ptr<const tessel::MapItem> makeItem(const std::string& key, const CachedEntity& snapshot);

}  // namespace qrx
