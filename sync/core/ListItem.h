#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/optional.h"

namespace qrx::tessel {

// One item of a synchronised list. Never changed once made: it is handed out
// as a shared pointer to const, so callers on any thread may share it.
struct ListItem {
    ListItem(int64_t index, nlohmann::json data, optional<int64_t> dateExpires, optional<int64_t> dateUpdated)
        : index(index), data(std::move(data)), dateExpires(dateExpires), dateUpdated(dateUpdated) {}

    int64_t index;  // assigned by the service
    nlohmann::json data;
    optional<int64_t> dateExpires;  // seconds since the epoch (UTC)
    optional<int64_t> dateUpdated;
};

}  // namespace qrx::tessel
