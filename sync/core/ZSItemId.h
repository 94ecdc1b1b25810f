#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/optional.h"

namespace qrx {

// Names one item of a collection, or where an item query starts. A list sets
// only the index, a map only the key; with neither, a query starts at the
// first item in its order. Travels by value.
struct ZSItemId {
    optional<int64_t> index;
    optional<std::string> key;

    static ZSItemId forIndex(int64_t index) { return ZSItemId{index, {}}; }
    static ZSItemId forKey(std::string key) { return ZSItemId{{}, std::move(key)}; }

    bool empty() const { return !index && !key; }
};

inline bool operator==(const ZSItemId& left, const ZSItemId& right) {
    return left.index == right.index && left.key == right.key;
}
inline bool operator!=(const ZSItemId& left, const ZSItemId& right) { return !(left == right); }

// The item's own address: the items URL with the decimal index, or else the
// key, appended as one percent-encoded path segment; the items URL as it is
// for an empty id. Throws the URI parser's std::invalid_argument when an
// appended segment meets an items URL that is empty or unreadable.
std::string itemUrl(const std::string& itemsUrl, const ZSItemId& id);

}  // namespace qrx
