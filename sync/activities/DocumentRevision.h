#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// The version of a document that every reply about it carries.
struct DocumentRevision {
    std::string revision;
    int32_t lastEventId = 0;
    optional<int64_t> dateExpires;
    optional<int64_t> dateUpdated;

    // "revision" and "last_event_id" are required (a JSON error otherwise); the
    // dates are read as timestamps.
    static DocumentRevision read(const nlohmann::json& reply);
};

}  // namespace qrx
