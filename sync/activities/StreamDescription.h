#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "foundation/optional.h"

namespace qrx {

// A stream as the create and open replies describe it.
struct StreamDescription {
    static constexpr std::string_view kStreamsPath = "/v3/Streams";

    std::string sid;
    std::string url;
    std::string messagesUrl;
    optional<int64_t> dateExpires;

    // "sid", "url" and the "messages" text inside the "links" object are
    // required (a JSON error otherwise); "date_expires" is read as a timestamp.
    static StreamDescription read(const nlohmann::json& reply);
};

}  // namespace qrx
