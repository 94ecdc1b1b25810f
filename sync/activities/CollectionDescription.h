#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// What a create and an open reply both tell of a list or map.
struct CollectionDescription {
    std::string sid;
    std::string revision;
    int32_t lastEventId = 0;
    std::string itemsUrl;    // "links"."items"
    std::string contextUrl;  // "links"."context"
    optional<int64_t> dateExpires;
    optional<int64_t> dateUpdated;

    // "sid", "revision", "last_event_id" and both links are required (a JSON
    // error otherwise); the dates are read as timestamps.
    static CollectionDescription read(const nlohmann::json& reply);
};

}  // namespace qrx
