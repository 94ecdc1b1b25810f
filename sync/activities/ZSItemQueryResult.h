#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"
#include "sync/core/ZSItemId.h"

namespace qrx {

// One item as read from a collection's answer ("items" of an open or of an
// item query); an answer gives them in its own order.
struct ZSItemQueryResult {
    ZSItemId id;  // "index" for a list, "key" for a map
    std::string url;
    nlohmann::json data;
    std::string revision;
    int32_t lastEventId = 0;
    optional<int64_t> dateUpdated;  // seconds since the epoch
    optional<int64_t> dateExpires;
};

}  // namespace qrx
