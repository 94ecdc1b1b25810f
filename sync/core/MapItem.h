#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "foundation/optional.h"

namespace qrx::tessel {

// One item of a synchronised map, shared like a list item.
struct MapItem {
    MapItem(std::string key, nlohmann::json data, optional<int64_t> dateExpires, optional<int64_t> dateUpdated)
        : key(std::move(key)), data(std::move(data)), dateExpires(dateExpires), dateUpdated(dateUpdated) {}

    std::string key;  // the caller's, compared byte by byte
    nlohmann::json data;
    optional<int64_t> dateExpires;  // seconds since the epoch (UTC)
    optional<int64_t> dateUpdated;
};

}  // namespace qrx::tessel
