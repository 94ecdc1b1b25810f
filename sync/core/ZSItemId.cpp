/*
 * Appends an item's index, or without one its key, as one segment to the items URL.
 */
#include "sync/core/ZSItemId.h"

#include "foundation/ZUri.h"

namespace qrx {

std::string itemUrl(const std::string& itemsUrl, const ZSItemId& id) {
    if (id.empty()) return itemsUrl;
    ZUri uri(itemsUrl);
    uri.appendPathSegment(id.index ? std::to_string(*id.index) : *id.key);
    return uri.toString();
}

}  // namespace qrx
